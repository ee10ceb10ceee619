// Runs the shipped uninstaller as a user starts it and answers its message
// boxes, recording what each one showed.  An instance started from the
// install folder hands the work to a copy of itself; that copy, and any copy
// a copy starts, is followed and answered like the instances started here.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/message_box.h"
#include "support/win/win.h"

namespace kivo_test {

inline constexpr wchar_t kUninstallCaption[] = L"Kivo uninstall";
inline constexpr wchar_t kClientRunningText[] = L"Kivo is currently running. Continue with uninstall?";
inline constexpr wchar_t kConfirmText[] = L"Are you sure you want to uninstall Kivo?";
inline constexpr wchar_t kAllFoundText[] = L"Kivo uninstall successful.";
inline constexpr wchar_t kNotAllFoundText[] =
    L"Kivo uninstall could not locate all original files, folders or shortcuts. Please delete them manually.";

// A box as a line: text, buttons (default marked "*"), icon.  For example
// "Are you sure you want to uninstall Kivo? | Yes No* | icon".
std::wstring Summary(const Dialog& dialog);

// The four boxes of the uninstaller, as Summary gives them.
extern const std::wstring kClientRunningBox;
extern const std::wstring kConfirmBox;
extern const std::wstring kAllFoundBox;
extern const std::wstring kNotAllFoundBox;

// How the boxes are answered.  By default as a user who goes through with
// it: Yes to each question, OK to each result, and a box of another kind
// (such as the runtime's abort message) closed the way it can be.  With a
// plan, the boxes get its buttons in the order they come; a box beyond the
// plan, or one without the planned button, gets its default button.
class Answers {
 public:
  Answers() = default;
  Answers(std::vector<int> plan) : planned_(true), plan_(std::move(plan)) {}
  Answers(std::initializer_list<int> plan) : planned_(true), plan_(plan) {}

  // The button for the next box; `planned`, when given, says whether it was
  // the plan's.
  int For(const Dialog& box, bool* planned = nullptr);
  // Whether every button of the plan has been given.
  bool PlanUsedUp() const { return given_ >= plan_.size(); }

 private:
  bool planned_ = false;
  std::vector<int> plan_;
  size_t given_ = 0;
};

struct RunOptions {
  std::wstring exe;
  std::wstring args;
  std::wstring cwd;   // empty: the test's own
  int launches = 1;   // instances started one right after the other
  Answers answers = {};
  // Whether the run lasts until the copies that the instances start have
  // ended as well, answering their boxes.
  bool follow_copies = true;
  std::function<void(const Dialog&)> on_dialog = {};  // while the box is open
  // Environment variables set for the started programs (empty value:
  // removed); the rest of the environment is the test's.
  std::vector<std::pair<std::wstring, std::wstring>> environment = {};
  DWORD timeout_ms = 90000;
  // A DLL loaded into each instance started here (not into the copies)
  // before its entry point; empty: none.  See common/preload.h.
  std::wstring preload_dll = {};
};

struct RunResult {
  bool started = false;
  bool timed_out = false;
  DWORD process_id = 0;       // the first instance started here
  DWORD exit_code = 0;        // its exit code
  int instances = 0;          // the instances and every copy followed
  DWORD copy_exit = 0;        // the first copy's, when there is one
  std::vector<DWORD> exits;   // every instance's, in the order they were found
  std::vector<Dialog> dialogs;  // in the order they showed, with the answers given
  std::string log;            // standard output of the instances started here

  std::vector<std::wstring> Summaries() const;
  std::vector<std::wstring> Texts() const;
  // "[<process>] <caption>: <text> -> <answer>" per box, for failure messages.
  std::string DescribeDialogs() const;
};

// Starts the uninstaller as the options say and waits, at most their
// timeout, for it and the copies it starts, answering every visible message
// box of theirs.  Processes still running at the end are terminated.
RunResult RunUninstaller(const RunOptions& options);

}  // namespace kivo_test
