// The uninstaller as deployment tools start it: silent, waited for, the
// exit code read.  No such run waits on a box that nobody sees, and none
// says what did not happen.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/win/win.h"

#include <shlobj.h>

#include "common/client_installation.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/uninstaller_driver.h"
#include "e2e/uninstall_fixture.h"
#include "support/process/process_user.h"
#include "support/win/unique_handle.h"

namespace kivo_test {
namespace {

using UninstallDeploymentTest = UninstallTest;

constexpr char kAnotherRun[] = "Another uninstall of Kivo runs for this user; this one removes nothing.";

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The mutex that a running uninstall of this user holds.
ktl::unique_handle HoldUninstallMutex() {
  const std::optional<kivo::ProcessUser> user = kivo::ReadProcessUser();
  if (!user) return {};
  const std::string name = "Global\\KivoUninstall-" + user->sid;
  return ktl::unique_handle(::CreateMutexA(nullptr, FALSE, name.c_str()));
}

// As a double click or a tool's retry starts them: the second finds the
// first at work, asks nothing, removes nothing and says so in its code.
// Enough files keep the first one busy while the second one starts.
TEST_F(UninstallDeploymentTest, TwoSilentRunsAtOnceShowNoBoxAndTheSecondEndsWith1618) {
  ASSERT_TRUE(Install());
  const std::wstring many = SpecialFolder(CSIDL_APPDATA) + L"\\Kivo\\many";
  ASSERT_TRUE(MakeDirs(many));
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(WriteFileBytes(many + L"\\f" + std::to_wstring(i) + L".dat", "x"));
  }
  RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
  options.args = L"-no_confirm -wait";
  options.launches = 2;
  const RunResult run = RunUninstaller(options);

  ASSERT_TRUE(run.started && !run.timed_out);
  EXPECT_EQ(run.Summaries(), std::vector<std::wstring>{}) << run.DescribeDialogs();
  ASSERT_GE(run.exits.size(), 2u);
  std::vector<DWORD> firsts(run.exits.begin(), run.exits.begin() + 2);
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(firsts, (std::vector<DWORD>{kRemoved, kAlreadyRunning})) << run.log;
  EXPECT_EQ(install().Present(), install().Survivors()) << "the first run did not complete";
}

// Each kind of run that meets a running uninstall, the mutex held as that
// run holds it: no box, nothing removed, one line.
TEST_F(UninstallDeploymentTest, ARunThatMeetsAnotherRemovesNothing) {
  struct Case {
    const char* label;
    std::wstring args;
    bool client_runs;
    DWORD exit_code;
  };
  const Case cases[] = {
      {"silent, waited for", L"-no_confirm -wait", false, kAlreadyRunning},
      {"silent", L"-no_confirm", false, 1},
      {"interactive: not even the confirmation", L"", false, 1},
      {"the client running: not even its box", L"-no_confirm -wait", true, kAlreadyRunning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    if (c.client_runs) {
      ASSERT_TRUE(StartClient(install().install_dir()));
    }
    const ktl::unique_handle other_run = HoldUninstallMutex();
    ASSERT_TRUE(other_run);
    const std::vector<std::wstring> before = install().Present();
    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.args = c.args;
    const RunResult run = RunUninstaller(options);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.Summaries(), std::vector<std::wstring>{}) << run.DescribeDialogs();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.log;
    EXPECT_EQ(install().Present(), before) << "something was removed";
    EXPECT_EQ(Count(LogMessages(run.log), kAnotherRun), 1u) << run.log;
  }
}

// The other run may have removed the client's data folder already; the
// start-up of this one makes it again, as every start does, and takes it
// back when it meets that run, whichever instance meets it.
TEST_F(UninstallDeploymentTest, ARunThatMeetsAnotherLeavesNoDataFolderItMade) {
  struct Case {
    const char* label;
    StartFrom start;
    std::wstring args;
  };
  const Case cases[] = {
      {"from the install folder", StartFrom::kInstallFolder, L"-no_confirm"},
      {"from the install folder, waited for", StartFrom::kInstallFolder, L"-no_confirm -wait"},
      {"from elsewhere", StartFrom::kElsewhere, L"-no_confirm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    ASSERT_TRUE(RemoveTree(install().data_dir()));
    const ktl::unique_handle other_run = HoldUninstallMutex();
    ASSERT_TRUE(other_run);
    RunOptions options = StartOptionsFrom(c.start);
    options.args = c.args;
    const RunResult run = RunUninstaller(options);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(::GetFileAttributesW(install().data_dir().c_str()), INVALID_FILE_ATTRIBUTES) << run.log;
  }
}

// -stop_client answers the client-running box as Yes, without showing it;
// only the install folder's kivo.exe is stopped.
TEST_F(UninstallDeploymentTest, StopClientStopsTheRunningClientWithoutABox) {
  ASSERT_TRUE(Install());
  const ChildProcess client = StartClient(install().install_dir());
  const ChildProcess namesake = StartClient(install().scratch() + L"\\elsewhere");
  ASSERT_TRUE(client && namesake);
  RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
  options.args = L"-no_confirm -stop_client -wait";
  const RunResult run = RunUninstaller(options);

  ASSERT_TRUE(run.started && !run.timed_out);
  EXPECT_EQ(run.Summaries(), std::vector<std::wstring>{}) << run.DescribeDialogs();
  EXPECT_EQ(client.ExitCode(), std::optional<DWORD>(0)) << "the client in the install folder is terminated";
  EXPECT_TRUE(namesake.Running()) << "a kivo.exe in another folder is left alone";
  EXPECT_EQ(run.exit_code, kRemoved) << run.log;
  EXPECT_EQ(install().Present(), install().Survivors());
}

TEST_F(UninstallDeploymentTest, StopClientOnlyAnswersTheClientRunningBox) {
  struct Case {
    const char* label;
    std::wstring args;
    bool client_runs;
    std::vector<int> answers;
    std::vector<std::wstring> boxes;
    DWORD exit_code;
  };
  const Case cases[] = {
      {"-stop_client, no client: no box", L"-no_confirm -stop_client -wait", false, {}, {}, kRemoved},
      {"-stop_client, no client, interactive: the confirmation stays", L"-stop_client -wait", false,
       {IDYES, IDOK}, {kConfirmBox, kAllFoundBox}, kRemoved},
      {"-stop_client, client running, interactive: as after Yes, only the result shows", L"-stop_client -wait",
       true, {IDOK}, {kAllFoundBox}, kRemoved},
      {"without it a silent run still asks", L"-no_confirm -wait", true, {IDYES}, {kClientRunningBox}, kRemoved},
      {"another letter case does not count", L"-no_confirm -Stop_Client -wait", true, {IDYES},
       {kClientRunningBox}, kRemoved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    if (c.client_runs) {
      ASSERT_TRUE(StartClient(install().install_dir()));
    }
    RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
    options.args = c.args;
    options.answers = c.answers;
    const RunResult run = RunUninstaller(options);
    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.Summaries(), c.boxes);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.log;
    EXPECT_EQ(install().Present(), install().Survivors());
  }
}

// The -log= value is a path: option text in it switches nothing on.
TEST_F(UninstallDeploymentTest, OptionTextInsideTheLogValueCountsForNothing) {
  const std::wstring folder = L"C:\\logs";
  ASSERT_TRUE(MakeDirs(folder));

  // -no_confirm in the path: the confirmation is shown, and No keeps all.
  ASSERT_TRUE(Install());
  const std::vector<std::wstring> before = install().Present();
  RunOptions asks = StartOptionsFrom(StartFrom::kInstallFolder);
  asks.args = L"-log=\"C:\\logs\\a -no_confirm b.txt\"";
  asks.answers = {IDNO};
  const RunResult asked = RunUninstaller(asks);
  ASSERT_TRUE(asked.started && !asked.timed_out);
  EXPECT_EQ(asked.Summaries(), std::vector<std::wstring>{kConfirmBox});
  EXPECT_EQ(install().Present(), before);
  EXPECT_TRUE(PathExists(L"C:\\logs\\a -no_confirm b.txt"));

  // -wait in the path: the first instance does not wait, so it does not
  // pass on the not-all-found code of a run that leaves a held file.
  ASSERT_TRUE(Install());
  std::shared_ptr<void> held = ExpectHeldOpen(SpecialFolder(CSIDL_APPDATA) + L"\\Kivo\\Kivo.lnk");
  RunOptions quick = StartOptionsFrom(StartFrom::kInstallFolder);
  quick.args = L"-no_confirm -log=\"C:\\logs\\run -wait.txt\"";
  const RunResult run = RunUninstaller(quick);
  held.reset();
  ASSERT_TRUE(run.started && !run.timed_out);
  EXPECT_EQ(run.instances, 2);
  EXPECT_EQ(run.exit_code, 0u) << "the copy started";
  EXPECT_EQ(run.copy_exit, 1u) << "the copy ended as a run without -wait ends";
  EXPECT_NE(run.exit_code, kNotAllRemoved);
  RemoveTree(folder);
}

}  // namespace
}  // namespace kivo_test
