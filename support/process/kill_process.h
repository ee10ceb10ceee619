// Stopping a program by the full path of its file.
#pragma once

#include <string>

namespace ktl {

// Terminates (exit code 0) every process whose executable file name and
// main-module path both equal `full_path` exactly, letter case included,
// and waits up to 10 s for each to end.  Processes that cannot be opened or
// read are skipped; the caller learns nothing of what was found.  Raises
// std::invalid_argument when `full_path` holds no backslash.
void kill_process(const std::wstring& full_path);

}  // namespace ktl
