#include "support/text/argument_string.h"

#ifdef _WIN32
#include "support/win/win.h"
#endif

namespace kivo {

WideString ArgumentStringOf(const WideString& command_line) {
  constexpr WideChar kBlank = 0x20;
  constexpr WideChar kQuote = 0x22;
  size_t at = 0;
  bool quoted = false;
  while (at < command_line.size() && (command_line[at] > kBlank || (command_line[at] != 0 && quoted))) {
    if (command_line[at] == kQuote) quoted = !quoted;
    ++at;
  }
  while (at < command_line.size() && command_line[at] != 0 && command_line[at] <= kBlank) ++at;
  const size_t end = command_line.find(WideChar{0}, at);
  return command_line.substr(at, end == WideString::npos ? WideString::npos : end - at);
}

#ifdef _WIN32
std::wstring WideArgumentString() {
  const wchar_t* const command_line = ::GetCommandLineW();
  return command_line ? ArgumentStringOf(command_line) : std::wstring();
}
#endif

}  // namespace kivo
