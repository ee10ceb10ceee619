// With -wait, a deployment tool that starts the uninstaller from the install
// folder and waits for that process learns the outcome from its exit code,
// and finds the uninstall over when the process has ended.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/win/win.h"

#include <shlobj.h>

#include "common/client_footprint.h"
#include "common/client_installation.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "common/uninstaller_driver.h"
#include "common/unix_links.h"
#include "e2e/uninstall_fixture.h"
#include "support/text/text.h"

namespace kivo_test {
namespace {

using UninstallWaitTest = UninstallTest;

constexpr DWORD kNotStarted = 2;

// Whether any copy of the uninstaller still runs.
bool ACopyRuns() {
  for (const std::wstring& copy : TemporaryCopies()) {
    if (!ProcessesByPath(copy).empty()) return true;
  }
  return false;
}

// Started as the uninstall entry starts it and waited for as a deployment
// tool waits: only the process it started.  At the moment that process has
// ended the uninstall is over.
TEST_F(UninstallWaitTest, TheFirstInstanceEndsWhenTheUninstallHasEnded) {
  ASSERT_TRUE(Install());
  const RunOptions from = StartOptionsFrom(StartFrom::kInstallFolder);
  ChildProcess first = ChildProcess::Start(from.exe, L"-no_confirm -wait", {from.cwd});
  ASSERT_TRUE(first);
  const std::optional<DWORD> code = first.Wait(kGenerousWaitMs);

  const bool copy_runs = ACopyRuns();
  const std::vector<std::wstring> present = install().Present();
  ASSERT_TRUE(code.has_value()) << "the first instance did not end";
  EXPECT_EQ(*code, kRemoved);
  EXPECT_FALSE(copy_runs) << "a copy still ran when the first instance ended";
  EXPECT_EQ(present, install().Survivors()) << "the client was not removed when the first instance ended";
}

TEST_F(UninstallWaitTest, TheExitCodeSaysWhatHappened) {
  using Condition = std::function<std::shared_ptr<void>(ClientInstallation&)>;
  struct Case {
    const char* label;
    std::wstring args;
    Condition condition;
    std::vector<int> answers;
    bool client_runs;
    std::vector<std::wstring> boxes;
    DWORD exit_code;
    bool removed;  // the client's things gone; otherwise all there (or the held one left)
    bool missing_temp = false;
  };
  const Case cases[] = {
      {"a silent run that removes everything", L"-no_confirm -wait", nullptr, {}, false, {}, kRemoved, true},
      {"a run whose boxes are answered Yes and OK", L"-wait", nullptr, {IDYES, IDOK}, false,
       {kConfirmBox, kAllFoundBox}, kRemoved, true},
      {"the client running, a silent run still asks, Yes", L"-wait -no_confirm", nullptr, {IDYES}, true,
       {kClientRunningBox}, kRemoved, true},
      {"the user answers No", L"-wait", nullptr, {IDNO}, false, {kConfirmBox}, kCancelled, false},
      {"the user answers No while the client runs", L"-no_confirm -wait", nullptr, {IDNO}, true,
       {kClientRunningBox}, kCancelled, false},
      {"a client file held open stays", L"-no_confirm -wait",
       [](ClientInstallation&) { return ExpectHeldOpen(SpecialFolder(CSIDL_APPDATA) + L"\\Kivo\\Kivo.lnk"); },
       {}, false, {}, kNotAllRemoved, true},
      {"a file in the install folder held open stays, and so does the uninstaller there", L"-no_confirm -wait",
       [](ClientInstallation& install) { return ExpectHeldOpen(install.install_dir() + L"\\kivo.exe"); },
       {}, false, {}, kNotAllRemoved, true},
      {"no copy can be made: the temporary folder is missing", L"-no_confirm -wait", nullptr, {}, false, {},
       kNotStarted, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    if (c.client_runs) {
      ASSERT_TRUE(StartClient(install().install_dir()));
    }
    const std::vector<std::wstring> before = install().Present();
    std::shared_ptr<void> held = c.condition ? c.condition(install()) : nullptr;

    RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
    options.args = c.args;
    options.answers = c.answers;
    if (c.missing_temp) {
      const std::wstring missing = install().scratch() + L"\\no such folder";
      options.environment = {{L"TMP", missing}, {L"TEMP", missing}};
    }
    const RunResult run = RunUninstaller(options);
    held.reset();

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.Summaries(), c.boxes);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.log;
    if (c.removed) {
      EXPECT_NE(install().Present(), before) << "nothing was removed";
    } else {
      EXPECT_EQ(install().Present(), before) << "something was removed";
    }
    if (c.removed && c.exit_code == kRemoved) {
      EXPECT_EQ(install().Present(), install().Survivors());
    }
    // Wherever the install folder is still there, its uninstaller is too.
    if (PathExists(install().install_dir())) {
      EXPECT_TRUE(PathExists(options.exe)) << "the uninstaller left a folder that stays";
    }
  }
}

// In the default layout the install folder is one of the targets, and the
// first instance runs from it while it waits: its own file leaves the
// folder for the copy's, where it waits for the next restart like the
// copy, so that the copy removes the install folder whole.
TEST_F(UninstallWaitTest, FromTheProgramFilesTheWaitingRunRemovesTheInstallFolder) {
  ASSERT_TRUE(Install());
  RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
  options.args = L"-no_confirm -wait";
  const RunResult run = RunUninstaller(options);
  const std::vector<std::wstring> copies = TemporaryCopies();

  ASSERT_TRUE(run.started && !run.timed_out);
  EXPECT_EQ(run.exit_code, kRemoved) << run.log;
  EXPECT_FALSE(PathExists(install().install_dir())) << "the install folder stayed";
  EXPECT_EQ(install().Present(), install().Survivors());
  ASSERT_EQ(copies.size(), 1u);
  const std::wstring moved = FolderOf(copies[0]) + L"\\starter.exe";
  EXPECT_TRUE(ReadFileBytes(moved) == ReadFileBytes(DistPath(L"kivoUninstall.exe")))
      << "the first instance's file is not in the copy's folder";
  EXPECT_TRUE(ScheduledForDeletionInOrder(moved, FolderOf(copies[0])))
      << "the first instance's file, then the copy's folder, go at the next restart";
}

// A drive of its own on another file system (a folder of the host's
// tmpfs), where no rename from drive C: can reach; its letter while it
// lives, empty when it cannot be had here.
class ScopedOtherVolume {
 public:
  ScopedOtherVolume() : host_folder_("/dev/shm/" + Utf16ToUtf8(ScratchName(L"volume"))) {
    made_ = RunUnixScript("mkdir -p " + ShellQuoted(host_folder_) + " && ln -s " + ShellQuoted(host_folder_) +
                          " \"$WINEPREFIX/dosdevices/" + kLetter + ":\"");
  }
  ~ScopedOtherVolume() {
    RunUnixScript("rm -f \"$WINEPREFIX/dosdevices/" + std::string(kLetter) + ":\"; rm -rf " + ShellQuoted(host_folder_));
  }
  ScopedOtherVolume(const ScopedOtherVolume&) = delete;
  ScopedOtherVolume& operator=(const ScopedOtherVolume&) = delete;
  std::wstring root() const { return made_ ? Utf8ToUtf16(kLetter) + L":\\" : std::wstring(); }

 private:
  static constexpr char kLetter[] = "k";
  std::string host_folder_;
  bool made_ = false;
};

// Whether a file renamed from drive C: to `folder` fails as between volumes.
bool RenameFailsTowards(const std::wstring& folder, const std::wstring& from) {
  const std::wstring file = from + L"\\" + ScratchName(L"probe");
  if (!WriteFileBytes(file, "x")) return false;
  const bool moved = ::MoveFileExW(file.c_str(), (folder + L"\\probe").c_str(), 0) != FALSE;
  const DWORD error = ::GetLastError();
  ::DeleteFileW(moved ? (folder + L"\\probe").c_str() : file.c_str());
  return !moved && error == ERROR_NOT_SAME_DEVICE;
}

// With the temporary folder on another volume the first instance's file
// cannot leave the install folder: it stays, and so does the folder, both
// for the deletion at the next restart, and the run still counts the client
// as gone, since only the uninstaller's own file is left.
TEST_F(UninstallWaitTest, AnOwnFileThatCannotLeaveWaitsForTheRestartInPlace) {
  ASSERT_TRUE(Install());
  const ScopedOtherVolume volume;
  if (volume.root().empty()) GTEST_SKIP() << "no drive on another file system can be made here";
  const std::wstring temp = volume.root() + L"temp";
  ASSERT_TRUE(MakeDirs(temp));
  if (!RenameFailsTowards(temp, install().scratch())) GTEST_SKIP() << "a rename reaches the other drive here";
  RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
  options.args = L"-no_confirm -wait";
  options.environment = {{L"TMP", temp}, {L"TEMP", temp}};
  const RunResult run = RunUninstaller(options);
  std::vector<std::wstring> left;
  const std::vector<std::wstring> survivors = install().Survivors();
  for (const std::wstring& label : install().Present()) {
    if (std::find(survivors.begin(), survivors.end(), label) == survivors.end()) left.push_back(label);
  }

  ASSERT_TRUE(run.started && !run.timed_out);
  EXPECT_EQ(run.exit_code, kRemoved) << run.log;
  EXPECT_EQ(left, std::vector<std::wstring>{L"ProgramFiles\\Kivo"}) << "more than the install folder stayed";
  EXPECT_TRUE(PathExists(options.exe)) << "the uninstaller's own file";
  EXPECT_TRUE(ScheduledForDeletionInOrder(options.exe, install().install_dir()))
      << "the uninstaller's own file, then its folder, go at the next restart";
}

// Seeds `count` files into %APPDATA%\Kivo, so that the copy's removal
// lasts a while.
bool SeedManyFiles(int count) {
  const std::wstring folder = SpecialFolder(CSIDL_APPDATA) + L"\\Kivo\\many";
  if (!MakeDirs(folder)) return false;
  for (int i = 0; i < count; ++i) {
    if (!WriteFileBytes(folder + L"\\file" + std::to_wstring(i) + L".dat", "x")) return false;
  }
  return true;
}

// Kills every Unix process of Wine's whose command line names `folder_name`
// (a copy's folder, whose name is drawn for that run alone) with SIGKILL.
bool KillUnixProcessesNaming(const std::wstring& folder_name) {
  const std::string name = Utf16ToUtf8(folder_name);
  return RunUnixScript("for p in /proc/[0-9]*; do c=$(tr '\\000' ' ' < $p/cmdline 2>/dev/null); case \"$c\" in *" +
                       name + "*) kill -KILL ${p#/proc/};; esac; done");
}

// A copy killed from outside has reported nothing: the first instance,
// whatever exit code the kill gave the copy (Wine gives 0), never says 0.
TEST_F(UninstallWaitTest, ACopyKilledFromOutsideNeverLooksLikeARemoval) {
  constexpr int kManyFiles = 6000;
  constexpr DWORD kKillAfterMs = 300;
  enum class Kill { kSigkill, kTaskkill };
  struct Case {
    const char* label;
    Kill kill;
  };
  const Case cases[] = {
      {"SIGKILL of the copy's Wine process", Kill::kSigkill},
      {"taskkill /F of the copy", Kill::kTaskkill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    ASSERT_TRUE(SeedManyFiles(kManyFiles));
    const RunOptions from = StartOptionsFrom(StartFrom::kInstallFolder);
    StartOptions start;
    start.cwd = from.cwd;
    start.capture_output = true;
    ChildProcess first = ChildProcess::Start(from.exe, L"-no_confirm -wait", start);
    ASSERT_TRUE(first);
    std::wstring copy;
    DWORD copy_id = 0;
    ASSERT_TRUE(WaitUntil([&] {
      for (const std::wstring& path : TemporaryCopies()) {
        const std::vector<DWORD> running = ProcessesByPath(path);
        if (running.empty()) continue;
        copy = path;
        copy_id = running[0];
        return true;
      }
      return false;
    })) << "no copy appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(kKillAfterMs));
    if (c.kill == Kill::kSigkill) {
      const std::wstring folder = FolderOf(copy);
      EXPECT_TRUE(KillUnixProcessesNaming(folder.substr(folder.find_last_of(L'\\') + 1)));
    } else {
      const ProcessResult killed =
          RunProcess(L"C:\\windows\\system32\\taskkill.exe", L"/F /PID " + std::to_wstring(copy_id));
      EXPECT_EQ(killed.exit_code, 0u) << killed.output;
    }
    const std::optional<DWORD> code = first.Wait(kGenerousWaitMs);
    const bool work_left = PathExists(SpecialFolder(CSIDL_APPDATA) + L"\\Kivo");

    ASSERT_TRUE(code.has_value()) << "the first instance did not end";
    ASSERT_TRUE(work_left) << "the copy was done before it was killed: the case shows nothing";
    EXPECT_EQ(*code, kNotStarted) << first.Output();
    EXPECT_NE(first.Output().find("the copy ended before it reported its outcome, exit code"), std::string::npos)
        << first.Output();
  }
}

// A first instance that ends between the copy's suspended start and its
// resume (here: at its call of ResumeThread, through a DLL loaded into it
// for the test) leaves no suspended copy behind: the copy's job kills it.
TEST_F(UninstallWaitTest, NoSuspendedCopyOutlivesItsStarter) {
  constexpr DWORD kStoppedAtResume = 77;
  constexpr DWORD kCopyEndMs = 5000;
  const char* const arguments[] = {"-no_confirm -wait", "-no_confirm"};
  for (const char* args : arguments) {
    SCOPED_TRACE(args);
    ASSERT_TRUE(Install());
    RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
    options.args = Utf8ToUtf16(args);
    options.preload_dll = BuildDir() + L"\\helpers\\stop_at_resume.dll";
    options.follow_copies = false;
    const RunResult run = RunUninstaller(options);
    std::vector<DWORD> running;
    WaitUntil([&] {
      running.clear();
      for (const std::wstring& copy : TemporaryCopies()) {
        const std::vector<DWORD> ids = ProcessesByPath(copy);
        running.insert(running.end(), ids.begin(), ids.end());
      }
      return running.empty();
    }, kCopyEndMs);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.exit_code, kStoppedAtResume) << "the starter did not end at the resume\n" << run.log;
    EXPECT_EQ(TemporaryCopies().size(), 1u) << "no copy was started";
    EXPECT_TRUE(running.empty()) << "a suspended copy outlived its starter";
    EXPECT_EQ(install().Present(), install().Everything());
    EXPECT_TRUE(PathExists(options.exe)) << "the uninstaller left the install folder";
  }
}

// An instance started anywhere but the install folder does the work itself,
// and says what happened the same way.
TEST_F(UninstallWaitTest, AnInstanceThatDoesNotRelocateSaysWhatHappenedToo) {
  ASSERT_TRUE(Install());
  RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
  options.args = L"-no_confirm -wait";
  const RunResult run = RunUninstaller(options);

  ASSERT_TRUE(run.started && !run.timed_out);
  EXPECT_EQ(run.instances, 1);
  EXPECT_EQ(run.exit_code, kRemoved) << "the own file, left for the restart, counts as removed";
}

}  // namespace
}  // namespace kivo_test
