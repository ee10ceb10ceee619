/*
 * Starts one or more uninstaller instances, then polls until they have ended, and by default the
 * copies they start too, and gathers boxes, exit codes and output into a RunResult. Each round of
 * the loop finds the open boxes of the watched processes, has Answers choose a button for each,
 * records the dialog, and then looks for new copies by parent id. Watched is the state shared by
 * these steps: the box search, the copy search and the end check go by the process ids in it, and
 * its order of discovery is the order of the exit codes.
 */
#include "common/uninstaller_driver.h"

#include <map>

#include "common/paths.h"
#include "common/processes.h"
#include "support/text/text.h"

namespace kivo_test {

// Must equal what Summary builds, character for character. A box with the text "Kivo uninstall
// successful.", a default OK button and no icon becomes "Kivo uninstall successful. | OK* | no
// icon". In both questions No is the default, so a plan that has run out answers them with No.
const std::wstring kClientRunningBox = std::wstring(kClientRunningText) + L" | Yes No* | icon";
const std::wstring kConfirmBox = std::wstring(kConfirmText) + L" | Yes No* | icon";
const std::wstring kAllFoundBox = std::wstring(kAllFoundText) + L" | OK* | no icon";
const std::wstring kNotAllFoundBox = std::wstring(kNotAllFoundText) + L" | OK* | no icon";

namespace {

constexpr DWORD kPollMs = 20;
// A copy that starts a copy of itself, and so on, would never end.
constexpr int kMaxInstancesPerLaunch = 4;
constexpr wchar_t kUninstallerFileName[] = L"kivoUninstall.exe";

// Caption and text must both match exactly; a Yes/No box with other words falls through to the
// later rules of Answers::For.
bool IsQuestion(const Dialog& box) {
  return box.caption == kUninstallCaption && (box.text == kClientRunningText || box.text == kConfirmText);
}

// The processes the run waits for, by id, in the order they were found.
struct Watched {
  std::map<DWORD, ChildProcess> processes;
  // The map sorts by id, so the order of discovery is kept apart: the launches come first, then
  // the copies.
  std::vector<DWORD> order;

  void Add(ChildProcess child) {
    order.push_back(child.pid());
    processes.emplace(child.pid(), std::move(child));
  }
  bool AllEnded() const {
    for (const auto& [id, child] : processes) {
      if (child.Running()) return false;
    }
    return true;
  }
};

struct BoxSearch {
  const Watched* watched;
  std::vector<HWND> found;
};

// Returns TRUE for every window, since FALSE would end the enumeration and leave later boxes
// unseen.
BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  if (!IsMessageBox(window)) return TRUE;
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  if (search->watched->processes.count(process_id)) search->found.push_back(window);
  return TRUE;
}

// Answers each open box of a watched process and waits until it is gone.
void AnswerOpenBoxes(const Watched& watched, const RunOptions& options, Answers& answers, RunResult& run) {
  BoxSearch search{&watched, {}};
  ::EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.found) {
    Dialog dialog = ReadMessageBox(window);
    // Runs before the answer is chosen and the box is pressed, so the callback can look at the
    // system as it is while the box waits.
    if (options.on_dialog) options.on_dialog(dialog);
    dialog.answer = answers.For(dialog);
    run.dialogs.push_back(dialog);
    // The close message is posted, not sent, so a box that does not react cannot block the polling
    // loop and its timeout.
    if (!AnswerMessageBox(window, dialog.answer)) ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
}

// Adds the copies of the uninstaller that a watched process started.
void AddCopies(Watched& watched) {
  std::vector<DWORD> copies;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    // New ids join the watched ones only after the walk, so a copy started by a copy found here
    // turns up in a later call.
    if (watched.processes.count(entry.th32ProcessID) || !watched.processes.count(entry.th32ParentProcessID)) {
      return;
    }
    // Other children, such as a program the uninstaller opens, are not waited for; only this file
    // name counts, in any letter case.
    if (_wcsicmp(entry.szExeFile, kUninstallerFileName) == 0) copies.push_back(entry.th32ProcessID);
  });
  for (DWORD id : copies) {
    // A copy may have ended between the walk and this call; one that cannot be opened is left out.
    ChildProcess copy = ChildProcess::Open(id);
    if (copy) watched.Add(std::move(copy));
  }
}

}  // namespace

// With the plan {IDYES, IDOK} the first box gets Yes and the second OK; a third finds the plan
// used up and gets its default button, with `planned` set to false. Without a plan, `planned`
// stays true.
int Answers::For(const Dialog& box, bool* planned) {
  if (planned) *planned = true;
  if (planned_) {
    // The entry is used up even when the box lacks that button, so later boxes keep their places
    // in the plan. 0 stands for "nothing planned".
    const int id = given_ < plan_.size() ? plan_[given_++] : 0;
    if (id != 0 && box.Button(id)) return id;
    if (planned) *planned = false;
    return box.DefaultId() ? box.DefaultId() : IDCANCEL;
  }
  if (IsQuestion(box)) return IDYES;
  if (box.Button(IDOK)) return IDOK;
  if (box.Button(IDCANCEL)) return IDCANCEL;
  return box.DefaultId();
}

std::wstring Summary(const Dialog& dialog) {
  std::wstring line = dialog.text + L" |";
  for (const auto& button : dialog.buttons) {
    line += L" " + ButtonLabel(button) + (button.is_default ? L"*" : L"");
  }
  return line + (dialog.has_icon ? L" | icon" : L" | no icon");
}

std::vector<std::wstring> RunResult::Summaries() const {
  std::vector<std::wstring> lines;
  for (const auto& dialog : dialogs) lines.push_back(Summary(dialog));
  return lines;
}

std::vector<std::wstring> RunResult::Texts() const {
  std::vector<std::wstring> texts;
  for (const auto& dialog : dialogs) texts.push_back(dialog.text);
  return texts;
}

std::string RunResult::DescribeDialogs() const {
  std::string text;
  for (const auto& d : dialogs) {
    text += "  [" + std::to_string(d.process_id) + "] " + Utf16ToUtf8(d.caption) + ": " + Utf16ToUtf8(d.text) +
            " -> " + std::to_string(d.answer) + "\n";
  }
  return text.empty() ? "  (no message box)\n" : text;
}

RunResult RunUninstaller(const RunOptions& options) {
  RunResult run;
  const OutputFile output;
  const std::vector<wchar_t> environment = EnvironmentWith(options.environment);
  const StartOptions start{options.cwd, output.handle(), options.environment.empty() ? nullptr : &environment,
                           options.preload_dll};

  Watched watched;
  for (int i = 0; i < options.launches; ++i) {
    ChildProcess child = ChildProcess::Start(options.exe, options.args, start);
    if (child) watched.Add(std::move(child));
  }
  if (watched.order.empty()) return run;
  run.started = true;
  run.process_id = watched.order[0];

  // A copy, because For moves on through the plan while the options are const; the caller's plan
  // stays unused.
  Answers answers = options.answers;
  const ULONGLONG deadline = ::GetTickCount64() + options.timeout_ms;
  // Counts the launches too: with one launch, a fifth process ends the run, which is then reported
  // as timed out.
  const size_t max_instances = static_cast<size_t>(kMaxInstancesPerLaunch * options.launches);
  for (;;) {
    AnswerOpenBoxes(watched, options, answers, run);
    if (options.follow_copies) AddCopies(watched);
    if (watched.AllEnded()) {
      // A copy is started before its parent ends: one more look finds it.
      const size_t known = watched.order.size();
      if (options.follow_copies) AddCopies(watched);
      if (watched.order.size() == known) break;
    }
    if (::GetTickCount64() > deadline || watched.order.size() > max_instances) {
      run.timed_out = true;
      break;
    }
    ::Sleep(kPollMs);
  }

  run.instances = static_cast<int>(watched.order.size());
  for (DWORD id : watched.order) {
    ChildProcess& process = watched.processes.at(id);
    // A process cut off here reports STILL_ACTIVE as its exit code, which tells it from one that
    // ended by itself.
    process.Terminate(STILL_ACTIVE);
    run.exits.push_back(process.ExitCode().value_or(STILL_ACTIVE));
  }
  run.exit_code = run.exits[0];
  // The first copy is the first process found after the launches.
  if (watched.order.size() > static_cast<size_t>(options.launches)) run.copy_exit = run.exits[options.launches];
  run.log = output.Read();
  return run;
}

}  // namespace kivo_test
