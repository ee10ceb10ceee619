// The uninstaller's -log=<path> option, read from its argument string.  It
// is found the way -no_confirm is: anywhere, also inside a longer word, in
// exactly this letter case; only its first occurrence counts.  The value
// follows the "=": up to the next blank or tab, or, when it starts with a
// double quote, up to the closing one (a path with blanks).  The value is
// read from the UTF-16 argument string, where a path has the characters
// that the user gave; the narrow argument string has lost those that its
// code page lacks.
//
// The value is a path, never options: the other options are looked for in
// the argument string with the value left out (WithoutLogValue).
#pragma once

#include <string>

#include "support/text/text.h"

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
  std::string path;  // without the quotes; the argument string's bytes
};

struct WideLogOption {
  LogOptionState state = LogOptionState::kAbsent;
  WideString path;  // without the quotes
};

LogOption FindLogOption(const char* arguments);
WideLogOption FindLogOption(const WideString& arguments);

// `arguments` without the -log= value: from just after "-log=" to the end
// of the value, its quotes included; a quote that is not closed takes the
// rest of the string with it, as it would take it into the path.  "-log="
// itself stays, and its "=" keeps the text before and after it from
// joining into an option, none of which holds one.  Without the option,
// the whole string; empty for null.
std::string WithoutLogValue(const char* arguments);

}  // namespace kivo
