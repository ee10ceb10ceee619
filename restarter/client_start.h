// Starting the client again: the install folder's own "kivo.exe", by its
// full path, never a file of that name that a search would find first.
#pragma once

#include <string>

namespace kivo {

// Starts install_dir + "\kivo.exe" with `parameters` (text of the system
// code page, handed on unchanged; null for none), shown normally, in the
// current folder, with the restarter's environment and `restart_state` in it
// as KIVO_RESTART_STATE.  Starts nothing, and logs one line why, when that
// path is not a full path, the parameters are not text of the system code
// page, or the system cannot start the file (none there, say).
void StartInstalledClient(const std::string& install_dir, const char* parameters,
                          const std::string& restart_state);

}  // namespace kivo
