// The options of the uninstaller's argument string that change its run
// (the -log= option, which names a file, is log_option.h's).  Each counts
// anywhere in the argument string, also inside a longer word, but only in
// exactly its letter case, and never inside the -log= value, which is a
// path.
#pragma once

namespace kivo {

// Skips the confirmation dialog and the result message.
inline constexpr char kNoConfirmOption[] = "-no_confirm";
bool HasNoConfirmOption(const char* arguments);

// For deployment tools that wait for the uninstall and read its outcome
// from the exit code (exit_codes.h).
inline constexpr char kWaitOption[] = "-wait";
bool HasWaitOption(const char* arguments);

// For silent runs: a running client is stopped as after Yes in the
// client-running dialog, which is not shown.
inline constexpr char kStopClientOption[] = "-stop_client";
bool HasStopClientOption(const char* arguments);

struct RunOptions {
  bool confirm = true;  // no kNoConfirmOption
  bool wait = false;
  bool stop_client = false;
};

// `arguments`: the command line without the program's name, in the system
// code page, or null.
RunOptions ReadRunOptions(const char* arguments);

}  // namespace kivo
