/*
 * The option is searched for first, then its value is cut out at the closing quote or the next
 * blank, and an empty value is told apart from a path last.
 */
#include "uninstaller/log_option.h"

#include <cstring>

namespace kivo {
namespace {

// The separators of a Windows command line.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

LogOption WithPath(std::string path) {
  LogOption option;
  // Tested before the move below, which may leave `path` empty.
  option.state = path.empty() ? LogOptionState::kNoPath : LogOptionState::kPath;
  option.path = std::move(path);
  return option;
}

}  // namespace

LogOption FindLogOption(const char* arguments) {
  if (arguments == nullptr) return {};
  const char* found = std::strstr(arguments, kLogOption);
  if (found == nullptr) return {};
  const char* value = found + std::strlen(kLogOption);
  if (*value == '"') {
    const char* close = std::strchr(value + 1, '"');
    if (close == nullptr) return {LogOptionState::kUnclosedQuote, {}};
    return WithPath(std::string(value + 1, close));
  }
  // Unquoted, -log=C:\a b yields C:\a.
  const char* end = value;
  while (*end != '\0' && !IsBlank(*end)) ++end;
  return WithPath(std::string(value, end));
}

}  // namespace kivo
