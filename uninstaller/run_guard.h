// Who may run the uninstall, and that only one runs at a time for a user.
#pragma once

#include <optional>
#include <string>

#include "support/process/process_user.h"
#include "support/win/unique_handle.h"

namespace kivo {

// Joined with the user's SID (TakeUninstallMutex).
inline constexpr char kUninstallMutexPrefix[] = "Global\\KivoUninstall-";

// The process's user, when the uninstall may run as it.  Nothing, with one
// log line, when it runs as the system account or its user cannot be read.
std::optional<ProcessUser> UserToRunAs();

// Whether another run of the user holds the mutex now, asked without
// taking it; when it does, with the log line of TakeUninstallMutex.
bool AnotherRunHolds(const ProcessUser& user);

// Who holds the mutex when this instance asks for it.
enum class RunHolder {
  kNone,     // nobody: an instance that finds it made is another run
  kStarter,  // the waiting starter of this copy, which took it for the copy
};

// The user's uninstall mutex, taken: held until the process ends.  Empty,
// with one log line, when another run holds it (`another_runs`) or when it
// cannot be made.
ktl::unique_handle TakeUninstallMutex(const ProcessUser& user, RunHolder holder, bool* another_runs);

}  // namespace kivo
