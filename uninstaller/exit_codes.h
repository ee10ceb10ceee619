// The exit codes of kivoUninstall (see main.cpp).
#pragma once

namespace kivo {

inline constexpr int kExitCopyStarted = 0;    // relocated: the temporary copy runs and does the work
inline constexpr int kExitDeclined = 1;       // a dialog answered other than Yes; nothing removed
inline constexpr int kExitOwnFileDeleted = 0;  // full run, own file deleted at once
inline constexpr int kExitOwnFileKept = 1;     // full run, own file still there (see main.cpp)
inline constexpr int kExitFailed = 2;          // an error stopped the run before its end (see main.cpp)
inline constexpr int kExitAlreadyRunning = 1;  // another uninstall of the same user runs; nothing removed

// With kWaitOption (run_options.h) the first instance ends only when its
// copy has ended, with the copy's code, and a full run says what happened,
// in the codes that deployment tools know from Windows Installer.  Nothing
// else about the run changes.
inline constexpr int kWaitExitRemoved = 0;          // every target gone (the own file may wait for the restart)
inline constexpr int kWaitExitCancelled = 1602;     // ERROR_INSTALL_USEREXIT: a dialog answered other than Yes
inline constexpr int kWaitExitNotAllRemoved = 1603;  // ERROR_INSTALL_FAILURE: the not-all-found result
inline constexpr int kWaitExitAlreadyRunning = 1618;  // ERROR_INSTALL_ALREADY_RUNNING: another uninstall runs
// An error stopped the run, or no copy could be started: kExitFailed, as
// without the option.

}  // namespace kivo
