// The text handling of a log line, apart from the platform, so that it can
// be built and fuzzed natively.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// The token in a log message that stands for the system's text of the
// thread's last error.
inline constexpr char kSysErrorToken[] = "__syserror__";

// Removes the line feeds at the end of text[0, length) (only '\n'; a '\r'
// before them stays) and returns the new length.
size_t TrimTrailingLineFeeds(const char* text, size_t length);

// Whether `text` holds the token.
bool HasSysErrorToken(std::string_view text);

// `text` with its first token replaced by `error_text`; later tokens stay.
std::string ReplaceFirstSysErrorToken(const std::string& text, const std::string& error_text);

// Removes trailing POSIX white space (blank, \t \n \v \f \r) from a
// NUL-terminated buffer in place.
void TrimTrailingSpace(char* text);

}  // namespace kivo
