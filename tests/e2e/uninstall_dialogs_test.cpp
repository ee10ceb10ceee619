// What the uninstaller asks, when it goes on, and what a No leaves alone.
#include <gtest/gtest.h>

#include "common/client_installation.h"
#include "common/paths.h"
#include "common/uninstaller_driver.h"
#include "support/client.h"

namespace kivo_test {
namespace {

bool StillRunning(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

TEST(UninstallDialogsTest, NoConfirmOptionSkipsConfirmationAndResultOnly) {
  struct Case {
    const char* label;
    std::wstring args;
    bool client_running;
    std::vector<int> answers;
    std::vector<std::wstring> boxes;
  };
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
    ClientInstallation install;
    ASSERT_TRUE(install.ready()) << WideToUtf8(install.error());
    if (c.client_running) {
      ASSERT_TRUE(install.StartClient(install.install_dir()));
    }
    RunOptions options;
    options.exe = install.PlaceUninstaller(install.bin_dir());
    options.args = c.args;
    options.answers = c.answers;
    const RunResult run = RunUninstaller(options);
    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.Summaries(), c.boxes);
    EXPECT_EQ(install.Present(), install.Survivors()) << "a full run removes all of the client's things";
    EXPECT_EQ(run.exit_code, 1u) << "its own file stays until the next restart";
  }
}

TEST(UninstallDialogsTest, YesStopsOnlyTheClientInTheInstallFolderAndSkipsTheConfirmation) {
  ClientInstallation install;
  ASSERT_TRUE(install.ready()) << WideToUtf8(install.error());
  HANDLE client = install.StartClient(install.install_dir());
  HANDLE namesake = install.StartClient(install.scratch() + L"\\elsewhere");
  ASSERT_TRUE(client && namesake);

  bool running_while_asked = false;
  RunOptions options;
  options.exe = install.PlaceUninstaller(install.bin_dir());
  options.answers = {IDYES, IDOK};
  options.on_dialog = [&](const Dialog& dialog) {
    if (Summary(dialog) == kClientRunningBox) running_while_asked = StillRunning(client);
  };
  const RunResult run = RunUninstaller(options);

  EXPECT_EQ(run.Summaries(), (std::vector<std::wstring>{kClientRunningBox, kAllFoundBox}));
  EXPECT_TRUE(running_while_asked) << "nothing is stopped before the Yes";
  DWORD client_exit = 259;
  ::GetExitCodeProcess(client, &client_exit);
  EXPECT_EQ(client_exit, 0u) << "the client in the install folder is terminated (its own end gives 7)";
  EXPECT_TRUE(StillRunning(namesake)) << "a kivo.exe in another folder is left alone";
  EXPECT_EQ(run.exit_code, 1u);
}

// Installers often write the folder with a trailing backslash; the client
// must still be found by its real path.
TEST(UninstallDialogsTest, YesStopsTheClientWhenTheInstallFolderEndsInABackslash) {
  ClientInstallation install;
  ASSERT_TRUE(install.ready()) << WideToUtf8(install.error());
  install.SetSetting(L"InstallDir", install.install_dir() + L"\\");
  HANDLE client = install.StartClient(install.install_dir());
  ASSERT_TRUE(client);

  RunOptions options;
  options.exe = install.PlaceUninstaller(install.bin_dir());
  options.answers = {IDYES, IDOK};
  const RunResult run = RunUninstaller(options);

  EXPECT_EQ(run.Summaries().front(), kClientRunningBox);
  DWORD client_exit = 259;
  ::GetExitCodeProcess(client, &client_exit);
  EXPECT_EQ(client_exit, 0u) << "terminated by the uninstaller (its own end gives 7)";
}

TEST(UninstallDialogsTest, AnyNoEndsWithExitCodeOneAndTouchesNothing) {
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
    ClientInstallation install;
    ASSERT_TRUE(install.ready()) << WideToUtf8(install.error());
    HANDLE client = c.client_running ? install.StartClient(install.install_dir()) : nullptr;
    RunOptions options;
    options.exe = install.PlaceUninstaller(install.bin_dir());
    options.args = c.args;
    options.answers = {IDNO};
    const size_t pending_before = PendingFileRenames().size();
    const RunResult run = RunUninstaller(options);

    EXPECT_EQ(run.Summaries(), c.boxes);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(install.Present(), install.Everything());
    EXPECT_EQ(PendingFileRenames().size(), pending_before) << "no deletion is scheduled";
    if (client) {
      EXPECT_TRUE(StillRunning(client)) << "the client is not stopped";
    }
  }
}

TEST(UninstallDialogsTest, HoldsTheClientMutexWhileItWorks) {
  ClientInstallation install;
  ASSERT_TRUE(install.ready()) << WideToUtf8(install.error());
  bool held_by_it = false;
  RunOptions options;
  options.exe = install.PlaceUninstaller(install.bin_dir());
  options.answers = {IDNO};
  options.on_dialog = [&](const Dialog&) {
    HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, kivo::kClientMutexName);
    held_by_it = mutex && ::WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT;
    if (mutex) ::CloseHandle(mutex);
  };
  const RunResult run = RunUninstaller(options);
  ASSERT_EQ(run.Summaries(), std::vector<std::wstring>{kConfirmBox});
  EXPECT_TRUE(held_by_it) << "a client started now would find the mutex taken";
  HANDLE after = ::OpenMutexA(SYNCHRONIZE, FALSE, kivo::kClientMutexName);
  EXPECT_EQ(after, nullptr) << "the mutex goes with the process";
  if (after) ::CloseHandle(after);
}

}  // namespace
}  // namespace kivo_test
