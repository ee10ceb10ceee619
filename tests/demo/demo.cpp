// What `make demo` shows, in a prefix of its own:
//   1. a client installation seeded from the footprint tables, with the
//      client running from its install folder and a program of the same
//      name running elsewhere;
//   2. the real uninstaller started from the install folder, every box it
//      shows (text and buttons, answered as a user would), and what was
//      there before and what is left;
//   3. the restarter after a simulated crash of the client.
// Everything the demo adds to the prefix is removed again at the end.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/client_footprint.h"
#include "common/client_installation.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "common/restarter_installation.h"
#include "common/uninstaller_driver.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace kivo_test {
namespace {

constexpr wchar_t kSurveyUrl[] = L"https://survey.example.com/kivo/uninstall?from=demo";
// Names the file in which the fake client records its starts; Restart sets it for the processes it
// starts and clears it at the end.
constexpr wchar_t kFakeClientLogVariable[] = L"KIVO_FAKE_CLIENT_LOG";
// Leaves time for the restarter to start while the client still runs, so that it has a process to
// wait for.
constexpr DWORD kCrashAfterMs = 3000;
constexpr DWORD kRestartedLifeMs = 2000;
constexpr DWORD kRecordWaitMs = 10000;

// Flushed each time, so the text appears as the steps happen and not all at once at the end.
void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
void Print(const std::wstring& text) { Print(Utf16ToUtf8(text)); }
void Section(const char* title) { Print("\n== " + std::string(title) + "\n"); }

// Each line gets its own line end, also a last one that had none in `text`.
std::string Indented(const std::string& text) {
  std::string out;
  for (const std::string& line : SplitLines(text)) out += "  " + line + "\n";
  return out;
}

bool Contains(const std::vector<std::wstring>& labels, const std::wstring& label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// A column of `width` characters, as the text is shown.
std::wstring Padded(std::wstring text, size_t width) {
  // Longer text is not cut, it only pushes the columns after it to the right.
  if (text.size() < width) text.append(width - text.size(), L' ');
  return text;
}

// The answer is looked up among the box's own buttons. "?" appears when it is none of them, as
// when IDCANCEL was the last resort for a box without a Cancel button.
void DescribeBox(int number, const Dialog& dialog) {
  const DialogButton* answer = dialog.Button(dialog.answer);
  Print(Indented(Utf16ToUtf8(Description(number, dialog) + L"  answer: " +
                            (answer ? ButtonLabel(*answer) : std::wstring(L"?")))));
}

// Compares three lists by label: what was there before, what is there now, and what is meant to
// survive. The "to" column gives the aim and "after" the outcome, so a good run pairs "stay" with
// "left" and "go" with "removed". An item missing from `before` reads "not there", whatever its
// state now.
void DescribeChange(const ClientInstallation& install, const std::vector<std::wstring>& before) {
  const std::vector<std::wstring> after = install.Present();
  const std::vector<std::wstring> survivors = install.Survivors();
  // The longest label sets the width of the first column, in the heading as well as in the rows.
  size_t width = 0;
  for (const auto& label : install.Everything()) width = std::max(width, label.size());
  Print(L"  " + Padded(L"item", width) + L"  to      before   after\n");
  for (const auto& label : install.Everything()) {
    const bool stays = Contains(survivors, label);
    const bool was = Contains(before, label);
    const bool is = Contains(after, label);
    const std::wstring verdict = !was ? L"not there" : is ? L"left" : L"removed";
    Print(L"  " + Padded(label, width) + (stays ? L"  stay    " : L"  go      ") + (was ? L"present  " : L"-        ") +
          verdict + L"\n");
  }
}

void DescribeSurvey(const ScopedUrlRecorder& recorder) {
  const std::string record = recorder.Record();
  std::string opened;
  for (const std::string& line : SplitLines(record)) {
    if (line.compare(0, 4, "arg ") == 0) opened = line.substr(4);
  }
  Print(opened.empty() ? "No survey page was opened.\n" : "The browser was asked to open: " + opened + "\n");
}

void DescribeScheduledDeletions() {
  Print("Scheduled for deletion at the next restart of Windows:\n");
  bool any = false;
  for (const auto& [source, target] : PendingFileRenames()) {
    // Windows keeps a deletion as a rename with an empty target; entries with a target are real
    // renames and are not listed.
    if (!target.empty()) continue;
    Print(L"  " + source + L"\n");
    any = true;
  }
  if (!any) Print("  (nothing)\n");
}

// Returns false when the set-up or a start fails, or when the run is cut off. What the uninstaller
// left behind is printed for the reader but does not change the result.
bool Uninstall() {
  Section("A simulated client installation");
  // Declared first, so it goes last: the recorder below keeps its file in this object's scratch
  // folder.
  ClientInstallation install(InstallFolder::kProgramFiles);
  if (!install.ready()) {
    Print(L"demo: " + install.error() + L"\n");
    return false;
  }
  install.SetSetting(L"UninstallSurveyURL", kSurveyUrl);
  const std::wstring uninstaller = install.PlaceUninstaller(install.install_dir());
  Print(L"Install folder: " + install.install_dir() + L" (kivo.exe and kivoUninstall.exe in it)\n");
  Print(L"User settings root: " + install.settings_root() + L"\n");
  HANDLE client = install.StartClient(install.install_dir());
  const std::wstring elsewhere = install.scratch() + L"\\elsewhere";
  // Same file name in another folder, to show that the uninstaller tells the two processes apart
  // by more than their name.
  HANDLE namesake = install.StartClient(elsewhere);
  if (!client || !namesake) {
    Print("demo: the fake clients did not start\n");
    return false;
  }
  Print(L"Running: " + install.install_dir() + L"\\kivo.exe (holds the mutex KivoClientExe)\n");
  Print(L"Running: " + elsewhere + L"\\kivo.exe (same name, another folder)\n");
  // Has to be in place before the uninstaller runs, as it records the page that the run opens.
  ScopedUrlRecorder recorder(install.scratch() + L"\\opened.txt");
  // Taken after everything is seeded and both clients run, as the last step before the uninstaller
  // starts.
  const std::vector<std::wstring> before = install.Present();

  Section("kivoUninstall started from the install folder");
  RunOptions options;
  options.exe = uninstaller;
  options.cwd = install.bin_dir();
  // One question and one result are expected: Yes, then OK. A further box would get its default
  // button.
  options.answers = {IDYES, IDOK};
  const RunResult run = RunUninstaller(options);
  if (!run.started) {
    Print("demo: the uninstaller did not start\n");
    return false;
  }
  // This is the exit code of the instance started here, not of the copy that does the work.
  Print("The first instance ended with exit code " + std::to_string(run.exit_code) + "; its log:\n" +
        Indented(run.log));
  for (const std::wstring& copy : TemporaryCopies()) {
    Print(L"The copy " + copy + L", in a new folder of its own, does the work.\n");
  }
  Print("Its boxes, as the driver saw and answered them:\n");
  for (size_t i = 0; i < run.dialogs.size(); ++i) DescribeBox(static_cast<int>(i + 1), run.dialogs[i]);
  if (run.timed_out) Print("The run did not end in time.\n");
  // The starting value doubles as the answer when the query fails: the client then counts as still
  // running.
  DWORD client_exit = STILL_ACTIVE;
  ::GetExitCodeProcess(client, &client_exit);
  Print(client_exit == STILL_ACTIVE ? std::string("The client still runs.\n")
                                    : "The client was stopped (exit code " + std::to_string(client_exit) + ").\n");
  // A wait of 0 ms only asks for the state; WAIT_TIMEOUT means the process has not ended.
  if (::WaitForSingleObject(namesake, 0) == WAIT_TIMEOUT) {
    Print("The kivo.exe in the other folder still runs, as it should.\n");
  }

  Section("Before and after");
  DescribeChange(install, before);
  Section("The survey page");
  DescribeSurvey(recorder);
  Section("The uninstaller's own file");
  DescribeScheduledDeletions();
  return !run.timed_out;
}

// Starts a client that ends by itself, runs the restarter with that client's process id, and shows
// the restart log and the client's own record of its starts. True when the restarter started,
// ended in time and returned 0; the two logs are only shown.
bool Restart() {
  Section("kivoRestarter after a simulated crash");
  const RestarterInstallation installation;
  if (!installation.ready()) {
    Print(L"demo: " + installation.error() + L"\n");
    return false;
  }
  const std::wstring& install = installation.install_dir();
  // The fake client opens its log by an ANSI path.
  const std::wstring client_log = TempFolder() + ScratchName(L"client") + L".log";
  ::SetEnvironmentVariableW(kFakeClientLogVariable, client_log.c_str());

  // The client "crashes": it ends by itself after a few seconds.
  const ChildProcess crashed =
      ChildProcess::Start(installation.client(), L"--hold --ms " + std::to_wstring(kCrashAfterMs), {install});
  if (!crashed) {
    Print("demo: the client did not start\n");
    return false;
  }
  // The id comes first; the rest is meant for the restarted client, as in "-crashedpid 1234 --hold
  // --ms 2000 --after-crash". The --ms value lets that client end by itself, and the last word
  // marks its start in the record.
  const std::wstring args = L"-crashedpid " + std::to_wstring(crashed.pid()) + L" --hold --ms " +
                            std::to_wstring(kRestartedLifeMs) + L" --after-crash";
  Print(L"The client runs as process " + std::to_wstring(crashed.pid()) + L" in " + install +
        L" and crashes in " + std::to_wstring(kCrashAfterMs / 1000) + L" s; it starts:\n  kivoRestarter.exe " +
        args + L"\n");
  const ULONGLONG begin = ::GetTickCount64();
  // Started in a folder other than the install folder, while the log is read from the install
  // folder.
  const ProcessResult run = RunRestarter(args, installation.start_dir());
  // Adding 500 rounds to the nearest second: 3400 ms gives 3, 3600 ms gives 4.
  const ULONGLONG seconds = (::GetTickCount64() - begin + 500) / 1000;
  Print("kivoRestarter ended after " + std::to_string(seconds) + " s with exit code " +
        std::to_string(run.exit_code) + ".\n");
  Print("restart_log.txt in the install folder:\n" + Indented(installation.RestartLog()));
  // The restarter can end before the new client has written its line, so this waits for two: the
  // crashed client's and the restarted one's. If the second never comes, the demo goes on and
  // prints what there is.
  WaitUntil([&] { return SplitLines(ReadFileBytes(client_log)).size() >= 2; }, kRecordWaitMs);
  Print("The client's starts (process id, arguments):\n" + Indented(ReadFileBytes(client_log)));
  // Gives the restarted client up to 12000 ms to end by itself; the next call stops any that
  // remains. Both come before the install folder is removed, which cannot go while kivo.exe is in
  // use.
  WaitUntilNoProcess(installation.client(), kRestartedLifeMs + kRecordWaitMs);
  StopProcessesAt(installation.client());
  ::SetEnvironmentVariableW(kFakeClientLogVariable, nullptr);
  ::DeleteFileW(client_log.c_str());
  return run.started && !run.timed_out && run.exit_code == 0;
}

}  // namespace
}  // namespace kivo_test

int main() {
  // In text mode the C runtime would turn each "\n" into "\r\n"; binary mode passes the UTF-8 text
  // through unchanged.
  _setmode(_fileno(stdout), _O_BINARY);
  // Both results are stored before they are combined, so the restarter part runs even when the
  // uninstaller part fails.
  const bool uninstalled = kivo_test::Uninstall();
  const bool restarted = kivo_test::Restart();
  return uninstalled && restarted ? 0 : 1;
}
