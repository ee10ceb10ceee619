#include "restarter/command_line.h"

#include <cstdlib>
#include <cstring>

#include "support/client.h"

namespace kivo {
namespace {

// Only the blank separates here; a tab is part of the text around it.
constexpr char kBlank = ' ';

const char* SkipBlanks(const char* text) {
  while (*text == kBlank) ++text;
  return text;
}

}  // namespace

RestartCommandLine ParseRestartCommandLine(const char* command_line) {
  RestartCommandLine result;
  if (command_line == nullptr) return result;
  const char* option = std::strstr(command_line, kCrashedPidOption);
  if (option == nullptr) return result;
  result.option_found = true;

  const char* blank = std::strchr(option, kBlank);
  if (blank == nullptr) return result;
  result.id_reached = true;
  const char* id_text = SkipBlanks(blank);
  // strtol is atol with its overflow defined, so a huge id cannot wrap
  // around into the id of some unrelated process.
  result.crashed_pid = std::strtol(id_text, nullptr, 10);

  const char* after_id = std::strchr(id_text, kBlank);
  if (after_id != nullptr) result.parameters = SkipBlanks(after_id);
  return result;
}

}  // namespace kivo
