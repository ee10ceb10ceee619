// How another process was started, read from its own process parameters.
#pragma once

#include <string>

#include "support/win.h"

namespace kivo_test {

// The command line and the current directory of a running process.
struct ProcessStart {
  bool read = false;
  std::wstring command_line;
  std::wstring current_directory;
};
ProcessStart ReadProcessStart(DWORD process_id);

// The argument string that a Windows entry point receives from a command
// line: the text after the program's name and the white space behind it.
std::wstring ArgumentString(const std::wstring& command_line);

}  // namespace kivo_test
