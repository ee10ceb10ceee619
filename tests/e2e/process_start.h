// How another process was started, read from its own process parameters.
#pragma once

#include <string>

#include "support/win/win.h"

namespace kivo_test {

// The command line and the current directory of a running process.
struct ProcessStart {
  bool read = false;
  std::wstring command_line;
  std::wstring current_directory;
};
ProcessStart ReadProcessStart(DWORD process_id);

}  // namespace kivo_test
