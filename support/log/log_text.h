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

// Writes `text` into out[0, capacity) with each control character (below
// 0x20, and DEL) written as an escape: "\n", "\r", "\t" or "\xHH" in
// upper-case hex; every other byte stays as it is, backslashes included,
// for paths are full of them.  So no text that a line shows can end the
// line or start another: the line feed that the log writes after it is the
// only one.  The escapes need not be told apart from the same text written
// out: what they guard is where lines begin, not the way back.  An escape
// that does not fit is left out whole, with all that follows.  Returns the
// bytes written, and in `consumed`, when given, how many bytes of `text`
// they stand for; no NUL is added.
size_t EscapeControlCharacters(std::string_view text, char* out, size_t capacity, size_t* consumed = nullptr);

// Whether EscapeControlCharacters would change `text`.
bool HasControlCharacters(std::string_view text);

// Removes trailing POSIX white space (blank, \t \n \v \f \r) from a
// NUL-terminated buffer in place.
void TrimTrailingSpace(char* text);

}  // namespace kivo
