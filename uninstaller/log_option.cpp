#include "uninstaller/log_option.h"

#include <cstring>
#include <string_view>

namespace kivo {
namespace {

// Where the value lies in the argument string, quotes included.
struct ValueSpan {
  LogOptionState state = LogOptionState::kAbsent;
  size_t begin = 0;       // just after "-log="
  size_t end = 0;         // just after the value and its closing quote
  size_t path_begin = 0;  // the path, without the quotes
  size_t path_end = 0;
};

// The separators of a Windows command line.
template <typename Char>
bool IsBlank(Char c) {
  return c == Char{' '} || c == Char{'\t'};
}

template <typename Char>
ValueSpan FindValue(std::basic_string_view<Char> arguments) {
  const std::basic_string<Char> option(kLogOption, kLogOption + std::strlen(kLogOption));
  ValueSpan span;
  const size_t found = arguments.find(option);
  if (found == std::basic_string_view<Char>::npos) return span;
  span.begin = found + option.size();
  if (span.begin < arguments.size() && arguments[span.begin] == Char{'"'}) {
    span.path_begin = span.begin + 1;
    const size_t close = arguments.find(Char{'"'}, span.path_begin);
    if (close == std::basic_string_view<Char>::npos) {
      span.state = LogOptionState::kUnclosedQuote;
      span.end = arguments.size();
      return span;
    }
    span.path_end = close;
    span.end = close + 1;
  } else {
    size_t end = span.begin;
    while (end < arguments.size() && !IsBlank(arguments[end])) ++end;
    span.path_begin = span.begin;
    span.path_end = end;
    span.end = end;
  }
  span.state = span.path_end > span.path_begin ? LogOptionState::kPath : LogOptionState::kNoPath;
  return span;
}

}  // namespace

LogOption FindLogOption(const char* arguments) {
  if (arguments == nullptr) return {};
  const std::string_view text(arguments);
  const ValueSpan span = FindValue(text);
  if (span.state != LogOptionState::kPath) return {span.state, {}};
  return {span.state, std::string(text.substr(span.path_begin, span.path_end - span.path_begin))};
}

WideLogOption FindLogOption(const WideString& arguments) {
  // Up to a NUL, as the narrow string ends at its first.
  const std::basic_string_view<WideChar> whole(arguments);
  const std::basic_string_view<WideChar> text = whole.substr(0, whole.find(WideChar{0}));
  const ValueSpan span = FindValue(text);
  if (span.state != LogOptionState::kPath) return {span.state, {}};
  return {span.state, WideString(text.substr(span.path_begin, span.path_end - span.path_begin))};
}

std::string WithoutLogValue(const char* arguments) {
  if (arguments == nullptr) return {};
  const std::string_view text(arguments);
  const ValueSpan span = FindValue(text);
  if (span.state == LogOptionState::kAbsent) return std::string(text);
  std::string rest(text.substr(0, span.begin));
  rest.append(text.substr(span.end));
  return rest;
}

}  // namespace kivo
