// With -wait, a deployment tool that starts the uninstaller from the install
// folder and waits for that process learns the outcome from its exit code,
// and finds the uninstall over when the process has ended.
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "support/win.h"

#include <shlobj.h>

#include "common/client_installation.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/uninstaller_driver.h"
#include "e2e/uninstall_fixture.h"

namespace kivo_test {
namespace {

using UninstallWaitTest = UninstallTest;

constexpr DWORD kRemoved = 0;
constexpr DWORD kCancelled = 1602;
constexpr DWORD kNotAllRemoved = 1603;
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
