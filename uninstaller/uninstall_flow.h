// The uninstaller's run: from its argument string to its exit code.
#pragma once

namespace kivo {

// Exit codes of the program.
inline constexpr int kExitCopyStarted = 0;    // relocated: the temporary copy runs and does the work
inline constexpr int kExitDeclined = 1;       // a dialog answered other than Yes; nothing removed
inline constexpr int kExitOwnFileDeleted = 0;  // full run, own file deleted at once
inline constexpr int kExitOwnFileKept = 1;     // full run, own file left for the next restart
inline constexpr int kExitFailed = 2;          // an error stopped the run (see main.cpp)

// The option that skips the confirmation dialog and the result message.  It
// counts anywhere in the argument string, also inside a longer word, but
// only in exactly this letter case.
inline constexpr char kNoConfirmOption[] = "-no_confirm";
bool HasNoConfirmOption(const char* arguments);

// The whole run on the main thread.  `arguments` is the command line
// without the program's name, in the system code page.  Exceptions of the
// support library pass to the caller.
int RunUninstall(const char* arguments);

}  // namespace kivo
