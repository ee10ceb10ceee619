// Runs the real uninstaller under Wine and answers its message boxes as a
// user would, recording what each box showed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "helpers/dialog_driver.h"
#include "support/win.h"

namespace kivo_test {

inline constexpr wchar_t kUninstallCaption[] = L"Kivo uninstall";

// A box as a line: text, buttons (default marked "*"), icon.  For example
// "Are you sure you want to uninstall Kivo? | Yes No* | icon".
std::wstring Summary(const Dialog& dialog);

// The four boxes of the uninstaller, as Summary gives them.
extern const std::wstring kClientRunningBox;
extern const std::wstring kConfirmBox;
extern const std::wstring kAllFoundBox;
extern const std::wstring kNotAllFoundBox;

struct RunOptions {
  std::wstring exe;
  std::wstring args;
  std::wstring cwd;                 // empty: the test's own
  std::vector<int> answers;         // button ids, one per expected box
  std::wstring follow_exe;          // after the exit, wait for processes of this file too
  std::function<void(const Dialog&)> on_dialog;  // while the box is open
  DWORD timeout_ms = 90000;
};

struct RunResult {
  bool started = false;
  bool timed_out = false;
  DWORD process_id = 0;
  DWORD exit_code = 0;
  std::vector<Dialog> dialogs;  // in the order they showed
  bool unplanned_box = false;   // a box came with no answer left
  std::string log;              // the program's standard output

  std::vector<std::wstring> Summaries() const;
};

// Starts `exe` and answers every box with the caption "Kivo uninstall", from
// this or any process, until the program (and `follow_exe`) ended.  A box
// without a planned answer is answered with its default button.
RunResult RunUninstaller(const RunOptions& options);

// The command line and the current directory of a running process, as its
// own process parameters hold them.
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
