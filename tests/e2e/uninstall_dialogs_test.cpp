// What the uninstaller asks, when it goes on, and what a No leaves alone.
#include <gtest/gtest.h>

#include <optional>

#include "common/client_installation.h"
#include "common/processes.h"
#include "common/uninstaller_driver.h"
#include "e2e/uninstall_fixture.h"
#include "support/client/client.h"

namespace kivo_test {
namespace {

using UninstallDialogsTest = UninstallTest;

// Every case expects a complete removal, so the checks after the run are the same for all; only
// the boxes and their answers differ.
TEST_F(UninstallDialogsTest, NoConfirmOptionSkipsConfirmationAndResultOnly) {
  struct Case {
    const char* label;
    std::wstring args;
    bool client_running;
    std::vector<int> answers;
    std::vector<std::wstring> boxes;
  };
  // The option is expected to match as case-sensitive text, not as a whole word: x-no_confirmed
  // contains -no_confirm and counts, while -No_Confirm differs in two letters and does not.
  const Case cases[] = {
      {"no option: confirmation, then the result", L"", false, {IDYES, IDOK}, {kConfirmBox, kAllFoundBox}},
      {"-no_confirm, client not running: no box at all", L"-no_confirm", false, {}, {}},
      {"-no_confirm, client running: its box still shows, no result follows", L"-no_confirm", true, {IDYES},
       {kClientRunningBox}},
      {"another letter case does not count", L"-No_Confirm", false, {IDYES, IDOK},
       {kConfirmBox, kAllFoundBox}},
      {"inside a longer word it counts", L"x-no_confirmed", false, {}, {}},
      {"among other arguments it counts", L"/S -no_confirm --quiet", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Seeded again for each case, because the run of the case before has removed the client's
    // things.
    ASSERT_TRUE(Install());
    if (c.client_running) {
      ASSERT_TRUE(StartClient(install().install_dir()));
    }
    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.args = c.args;
    options.answers = c.answers;
    const RunResult run = RunUninstaller(options);
    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.Summaries(), c.boxes);
    EXPECT_EQ(install().Present(), install().Survivors()) << "a full run removes all of the client's things";
    EXPECT_EQ(run.exit_code, 1u) << "its own file stays until the next restart";
  }
}

// Two processes with the same file name run from different folders, so only the path tells them
// apart; stopping by name would end both.
TEST_F(UninstallDialogsTest, YesStopsOnlyTheClientInTheInstallFolderAndSkipsTheConfirmation) {
  ASSERT_TRUE(Install());
  const ChildProcess client = StartClient(install().install_dir());
  const ChildProcess namesake = StartClient(install().scratch() + L"\\elsewhere");
  ASSERT_TRUE(client && namesake);

  bool running_while_asked = false;
  RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
  options.answers = {IDYES, IDOK};
  options.on_dialog = [&](const Dialog& dialog) {
    // The callback runs while a box is still unanswered. The result box calls it too, after the
    // client has ended, so without this check that later call would set the flag back to false.
    if (Summary(dialog) == kClientRunningBox) running_while_asked = client.Running();
  };
  const RunResult run = RunUninstaller(options);

  EXPECT_EQ(run.Summaries(), (std::vector<std::wstring>{kClientRunningBox, kAllFoundBox}));
  EXPECT_TRUE(running_while_asked) << "nothing is stopped before the Yes";
  EXPECT_EQ(client.ExitCode(), std::optional<DWORD>(0))
      << "the client in the install folder is terminated (its own end gives 7)";
  EXPECT_TRUE(namesake.Running()) << "a kivo.exe in another folder is left alone";
  EXPECT_EQ(run.exit_code, 1u);
}

// Installers often write the folder with a trailing backslash; the client
// must still be found by its real path.
TEST_F(UninstallDialogsTest, YesStopsTheClientWhenTheInstallFolderEndsInABackslash) {
  ASSERT_TRUE(Install());
  // The setting now differs by one character from the folder the client is started from, so a
  // plain text comparison of the two would miss the running client.
  install().SetSetting(L"InstallDir", install().install_dir() + L"\\");
  const ChildProcess client = StartClient(install().install_dir());
  ASSERT_TRUE(client);

  RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
  options.answers = {IDYES, IDOK};
  const RunResult run = RunUninstaller(options);

  EXPECT_EQ(run.Summaries().front(), kClientRunningBox);
  EXPECT_EQ(client.ExitCode(), std::optional<DWORD>(0)) << "terminated by the uninstaller (its own end gives 7)";
}

// The seeded things are compared with Everything(), not Survivors(): after a No, even what a full
// run removes must still be there.
TEST_F(UninstallDialogsTest, AnyNoEndsWithExitCodeOneAndTouchesNothing) {
  struct Case {
    const char* label;
    std::wstring args;
    bool client_running;
    std::vector<std::wstring> boxes;
  };
  const Case cases[] = {
      {"No to the confirmation", L"", false, {kConfirmBox}},
      {"No to the client-running box", L"", true, {kClientRunningBox}},
      {"No to the client-running box with -no_confirm", L"-no_confirm", true, {kClientRunningBox}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    const ChildProcess client = c.client_running ? StartClient(install().install_dir()) : ChildProcess();
    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.args = c.args;
    options.answers = {IDNO};
    // Counted before the run, since the prefix may already hold scheduled deletions; only a change
    // in the number matters.
    const size_t pending_before = PendingFileRenames().size();
    const RunResult run = RunUninstaller(options);

    EXPECT_EQ(run.Summaries(), c.boxes);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(install().Present(), install().Everything());
    EXPECT_EQ(PendingFileRenames().size(), pending_before) << "no deletion is scheduled";
    if (client) {
      EXPECT_TRUE(client.Running()) << "the client is not stopped";
    }
  }
}

TEST_F(UninstallDialogsTest, HoldsTheClientMutexWhileItWorks) {
  ASSERT_TRUE(Install());
  bool held_by_it = false;
  RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
  options.answers = {IDNO};
  options.on_dialog = [&](const Dialog&) {
    HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, kivo::kClientMutexName);
    // A mutex that exists may still be free, so opening it proves too little. The wait of zero
    // milliseconds gives WAIT_TIMEOUT only while another thread owns the mutex; a free one would
    // be acquired here and the flag would be false.
    held_by_it = mutex && ::WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT;
    // A handle left open here would keep the mutex alive after the uninstaller ends, and the check
    // after the run would then find it.
    if (mutex) ::CloseHandle(mutex);
  };
  const RunResult run = RunUninstaller(options);
  ASSERT_EQ(run.Summaries(), std::vector<std::wstring>{kConfirmBox});
  EXPECT_TRUE(held_by_it) << "a client started now would find the mutex taken";
  // Windows deletes a named mutex with its last handle, so the open fails once no process has one.
  HANDLE after = ::OpenMutexA(SYNCHRONIZE, FALSE, kivo::kClientMutexName);
  EXPECT_EQ(after, nullptr) << "the mutex goes with the process";
  if (after) ::CloseHandle(after);
}

}  // namespace
}  // namespace kivo_test
