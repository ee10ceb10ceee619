// The restarter's flow: wait a bounded time for the crashed client to end,
// note the progress in "restart_log.txt" and start the client again.
#pragma once

namespace kivo {

// The exit codes of the flow.
inline constexpr int kRestartExitNoOption = -1;
inline constexpr int kRestartExitDone = 0;

// Makes the install folder the current directory, after trying to create
// it (an existing folder is fine).  When it cannot be made current, or the
// install folder cannot be found at all, logs why and returns false; the
// current directory is then unchanged.  Never throws.
bool ChdirToInstallDir() noexcept;

// Runs the whole flow over the raw argument text (system code page, as the
// entry point receives it), which the option and the id are read from; the
// parameters are handed on from the process's argument text in UTF-16
// (kivo::WideArgumentString).  Returns the exit code: kRestartExitNoOption
// at once when "-crashedpid" is missing, kRestartExitDone otherwise, also
// when the client cannot be started or the crash-loop guard starts nothing
// (restarter/crash_loop.h; one more line in the progress file says so).
// Only the install folder's "kivo.exe" is started.  A progress file that
// cannot be written as a file of its own loses its lines; the wait and the
// launch still happen.
int RunRestarter(const char* command_line);

}  // namespace kivo
