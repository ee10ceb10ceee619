// The uninstaller's -log=<path> option, read from its argument string.  It
// is found the way -no_confirm is: anywhere, also inside a longer word, in
// exactly this letter case; only its first occurrence counts.  The value
// follows the "=": up to the next blank or tab, or, when it starts with a
// double quote, up to the closing one (a path with blanks).  The value's
// bytes are left in the system code page, as the argument string has them.
#pragma once

#include <string>

namespace kivo {

inline constexpr char kLogOption[] = "-log=";

enum class LogOptionState {
  kAbsent,         // no "-log=" in the argument string
  kPath,           // a value, in `path`
  kNoPath,         // "-log=" with nothing after it, or only ""
  kUnclosedQuote,  // an opening quote without its closing one
};

struct LogOption {
  LogOptionState state = LogOptionState::kAbsent;
  std::string path;  // without the quotes
};

LogOption FindLogOption(const char* arguments);

}  // namespace kivo
