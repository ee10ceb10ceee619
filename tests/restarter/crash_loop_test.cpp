// The crash-loop guard on the real kivoRestarter, with a state handed back
// in its environment and in a loop with a stand-in client that starts the
// restarter for itself (the rule itself: crash_loop_rule_test.cpp).
#include "restarter/crash_loop.h"

#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "restarter_fixture.h"
#include "support/win/win.h"

namespace kivo_restarter_test {
namespace {

using kivo::ParseRestartState;
using kivo::RestartState;
using kivo_test::ProcessesByPath;
using kivo_test::ProcessResult;
using kivo_test::WaitUntil;

constexpr wchar_t kStateVariable[] = L"KIVO_RESTART_STATE";
// As the README states the rule.
const std::string kNotRestartingLine =
    "Not restarting: the client crashed 3 times in a row within 60 seconds of its start.\r\n";
const std::string kNotSeenLine = "Crashed process ID not seen (already exited).\r\n";
const std::string kWaitedLine = "Waiting on crashed process.\r\nDone waiting on crashed process.\r\n";
const std::string kLaunchLine = "Calling ShellExecute.\r\n";

// `text` with "{recent}", "{long_ago}" and "{later}" replaced by times
// around `now` on the restarter's clock.
std::wstring WithTimes(std::wstring text, uint64_t now) {
  const struct {
    const wchar_t* mark;
    uint64_t time;
  } times[] = {
      {L"{recent}", now - 1000},
      {L"{long_ago}", now - 600000},
      {L"{later}", now + 600000},
  };
  for (const auto& t : times) {
    const size_t at = text.find(t.mark);
    if (at != std::wstring::npos) text.replace(at, std::wcslen(t.mark), std::to_wstring(t.time));
  }
  return text;
}

const struct {
  const char* label;
  const wchar_t* state;  // null: none
  bool starts_client;
  uint64_t handed_on;  // the count the started client gets
} kHandedBackCases[] = {
    {"no state, as from a client that the user started", nullptr, true, 1},
    {"a second restart in a row", L"1 {recent}", true, 2},
    {"the bound reached", L"3 {recent}", false, 0},
    {"the bound reached, but the client ran long", L"3 {long_ago}", true, 1},
    {"a start later than the crash", L"3 {later}", true, 1},
    {"a count that no restarter hands on", L"4 {recent}", true, 1},
    {"a count that would wrap round to the bound", L"18446744073709551619 {recent}", true, 1},
    {"not a state", L"3 soon", true, 1},
};

TEST_F(RestarterTest, ReadsTheStateThatTheCrashedClientHandsBack) {
  for (const auto& c : kHandedBackCases) {
    SCOPED_TRACE(c.label);
    ClearRunFiles();
    const uint64_t before = ::GetTickCount64();
    const std::vector<wchar_t> environment =
        kivo_test::EnvironmentWith({{kStateVariable, c.state ? WithTimes(c.state, before) : L""}});
    kivo_test::ChildProcess restarter =
        StartRestarter(std::wstring(L"-crashedpid ") + kEndedPid + L" -x", {start_dir(), nullptr, &environment});
    ASSERT_TRUE(restarter);
    EXPECT_EQ(restarter.Wait(kAppearTimeoutMs), std::optional<DWORD>(0));
    const uint64_t after = ::GetTickCount64();

    EXPECT_EQ(Progress(), kNotSeenLine + (c.starts_client ? kLaunchLine : kNotRestartingLine));
    const std::vector<ClientStart> starts = ClientStartsIn(install_dir(), c.starts_client);
    ASSERT_EQ(starts.size(), c.starts_client ? 1u : 0u);
    if (starts.empty()) continue;
    const std::optional<RestartState> handed_on = ParseRestartState(starts[0].state.c_str());
    ASSERT_TRUE(handed_on) << starts[0].state;
    EXPECT_EQ(handed_on->restarts_in_a_row, c.handed_on);
    EXPECT_TRUE(before <= handed_on->started_at_ms && handed_on->started_at_ms <= after)
        << "started at " << handed_on->started_at_ms << ", not within the run";
  }
}

// How long a whole loop may take on a loaded machine.
constexpr DWORD kLoopEndMs = 90000;
// More starts than the guard allows, so that a loop without a bound ends
// too; the stand-in starts no restarter at this one.
constexpr int kLastStart = 8;

// The install folder holds the stand-in client as "kivo.exe", started in
// its mode that crashes at start, and the restarter that it starts, as a
// client's installation does.
class CrashLoopTest : public RestarterTest {
 protected:
  void SetUp() override {
    RestarterTest::SetUp();
    ASSERT_EQ(installation_.PlaceRestarter(install_dir()), restarter_);
  }

  // What a failing guard may have left running.
  void TearDown() override {
    WaitUntil([&] {
      kivo_test::StopProcessesAt(restarter_);
      kivo_test::StopProcessesAt(client_);
      return LoopHasEnded();
    });
  }

  bool LoopHasEnded() const { return ProcessesByPath(client_).empty() && ProcessesByPath(restarter_).empty(); }

  // Starts the stand-in as the user does, with no state, and returns its
  // starts once the loop has ended: the restarter has said why it starts
  // nothing, or the stand-in reached kLastStart, and neither runs any more.
  std::vector<ClientStart> RunLoop(const std::wstring& ran_ms) {
    const std::vector<wchar_t> environment = kivo_test::EnvironmentWith({{kStateVariable, L""}});
    const std::wstring args = L"--crash-loop " + std::to_wstring(kLastStart) + L" " + ran_ms;
    const kivo_test::ChildProcess first =
        kivo_test::ChildProcess::Start(client_, args, {install_dir(), nullptr, &environment});
    if (!first) {
      ADD_FAILURE() << "the stand-in did not start";
      return {};
    }
    const bool ended = WaitUntil([&] {
      return ReadClientStarts(install_dir()).size() >= kLastStart ||
             CountOccurrences(Progress(), kNotRestartingLine) > 0;
    }, kLoopEndMs);
    EXPECT_TRUE(ended && WaitUntil([&] { return LoopHasEnded(); }, kLoopEndMs)) << "the loop did not end";
    return ReadClientStarts(install_dir());
  }

  const std::wstring client_ = install_dir() + L"\\kivo.exe";
  const std::wstring restarter_ = install_dir() + L"\\kivoRestarter.exe";
};

// Whether the crashed stand-in was still there when the restarter looked
// for it is a race, so the wait's lines may be either.
bool IsProgressEndingIn(const std::string& progress, const std::string& last_line) {
  return progress == kNotSeenLine + last_line || progress == kWaitedLine + last_line;
}

TEST_F(CrashLoopTest, AClientThatCrashesAtOnceIsRestartedThreeTimes) {
  const std::vector<ClientStart> starts = RunLoop(L"0");
  EXPECT_EQ(starts.size(), 4u) << "the user's start and three restarts";
  const std::string progress = Progress();
  EXPECT_TRUE(IsProgressEndingIn(progress, kNotRestartingLine)) << progress;
}

TEST_F(CrashLoopTest, AClientThatRunsLongerThanSixtySecondsIsRestartedEveryTime) {
  const std::vector<ClientStart> starts = RunLoop(L"61000");
  EXPECT_EQ(starts.size(), static_cast<size_t>(kLastStart)) << "the user's start and a restart after each crash";
  const std::string progress = Progress();
  EXPECT_TRUE(IsProgressEndingIn(progress, kLaunchLine)) << progress;
}

}  // namespace
}  // namespace kivo_restarter_test
