// Starting the client again: the install folder's own "kivo.exe", by its
// full path, never a file of that name that a search would find first.
#pragma once

#include <string>

namespace kivo {

// Starts install_dir + "\kivo.exe" with `parameters` (the UTF-16 text as
// the restarter's caller gave it, handed on exactly; null for none), shown
// normally, in the current folder, with the restarter's environment and
// `restart_state` in it as KIVO_RESTART_STATE.  A client whose manifest
// asks for elevation is started through the shell, which shows the consent
// prompt (restarter/consent_start.h).  Starts nothing, and logs one line
// why, when that path is not a full path or the system cannot start the
// file (none there, say).
void StartInstalledClient(const std::string& install_dir, const wchar_t* parameters,
                          const std::string& restart_state);

}  // namespace kivo
