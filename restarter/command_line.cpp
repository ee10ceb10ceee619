#include "restarter/command_line.h"

#include <cstdlib>

#include "support/client/client.h"

namespace kivo {
namespace {

// Only the blank separates here; a tab is part of the text around it.
constexpr char kBlank = ' ';

// Where the rule finds its parts in a text of either width.  The option is
// ASCII, and ASCII is the same in both, so each part lies at the same
// characters in the narrow text and in its UTF-16 original wherever the two
// agree.
template <typename Char>
struct Layout {
  bool option_found = false;
  const Char* id_text = nullptr;  // null: no blank after the option
  const Char* parameters = nullptr;
};

template <typename Char>
bool StartsWith(const Char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    if (*text != static_cast<Char>(static_cast<unsigned char>(*word))) return false;
  }
  return true;
}

// The first occurrence of the ASCII `word`, or null.
template <typename Char>
const Char* Find(const Char* text, const char* word) {
  for (; *text != 0; ++text) {
    if (StartsWith(text, word)) return text;
  }
  return nullptr;
}

template <typename Char>
const Char* FindBlank(const Char* text) {
  for (; *text != 0; ++text) {
    if (*text == static_cast<Char>(kBlank)) return text;
  }
  return nullptr;
}

template <typename Char>
const Char* SkipBlanks(const Char* text) {
  while (*text == static_cast<Char>(kBlank)) ++text;
  return text;
}

template <typename Char>
Layout<Char> Locate(const Char* command_line) {
  Layout<Char> layout;
  if (command_line == nullptr) return layout;
  const Char* option = Find(command_line, kCrashedPidOption);
  if (option == nullptr) return layout;
  layout.option_found = true;

  const Char* blank = FindBlank(option);
  if (blank == nullptr) return layout;
  layout.id_text = SkipBlanks(blank);

  const Char* after_id = FindBlank(layout.id_text);
  if (after_id != nullptr) layout.parameters = SkipBlanks(after_id);
  return layout;
}

}  // namespace

RestartCommandLine ParseRestartCommandLine(const char* command_line) {
  const Layout<char> layout = Locate(command_line);
  RestartCommandLine result;
  result.option_found = layout.option_found;
  result.id_reached = layout.id_text != nullptr;
  // strtol is atol with its overflow defined, so a huge id cannot wrap
  // around into the id of some unrelated process.
  if (result.id_reached) result.crashed_pid = std::strtol(layout.id_text, nullptr, 10);
  result.parameters = layout.parameters;
  return result;
}

const WideChar* RestartParameters(const WideChar* command_line) { return Locate(command_line).parameters; }

}  // namespace kivo
