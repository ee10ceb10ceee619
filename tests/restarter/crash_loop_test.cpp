// The crash-loop guard: the rule and its state in-process, then the real
// kivoRestarter with a state handed back in its environment and in a loop
// with a stand-in client that starts the restarter for itself.
#include "restarter/crash_loop.h"

#include <cstdint>
#include <cwchar>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "restarter_fixture.h"
#include "support/win.h"

namespace kivo_restarter_test {
namespace {

using kivo::DecideRestart;
using kivo::ParseRestartState;
using kivo::RestartDecision;
using kivo::RestartState;
using kivo_test::HelperPath;
using kivo_test::ProcessesByPath;
using kivo_test::ProcessResult;
using kivo_test::WaitUntil;
using kivo_test::WideToUtf8;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

const struct {
  const char* label;
  const char* text;
  std::optional<RestartState> expected;
} kParseCases[] = {
    {"as a restarter writes it", "2 123456", RestartState{2, 123456}},
    {"zeros", "0 0", RestartState{0, 0}},
    {"the largest numbers", "18446744073709551615 18446744073709551615", RestartState{kMax, kMax}},
    {"null", nullptr, std::nullopt},
    {"empty", "", std::nullopt},
    {"a count alone", "1", std::nullopt},
    {"a count and a blank", "1 ", std::nullopt},
    {"a blank before", " 1 5", std::nullopt},
    {"two blanks between", "1  5", std::nullopt},
    {"a blank after", "1 5 ", std::nullopt},
    {"a line feed after", "1 5\n", std::nullopt},
    {"a tab between", "1\t5", std::nullopt},
    {"a plus sign", "+1 5", std::nullopt},
    {"a negative count", "-1 5", std::nullopt},
    {"a negative time", "1 -5", std::nullopt},
    {"a leading zero in the count", "01 5", std::nullopt},
    {"a leading zero in the time", "1 05", std::nullopt},
    {"a count beyond 64 bits", "18446744073709551616 5", std::nullopt},
    {"a time beyond 64 bits", "1 18446744073709551616", std::nullopt},
    {"letters after the time", "1 5x", std::nullopt},
    {"a third number", "1 5 7", std::nullopt},
    {"not a number", "x", std::nullopt},
};

TEST(CrashLoopRuleTest, ReadsOnlyWhatARestarterWrites) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.label);
    const std::optional<RestartState> got = ParseRestartState(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->restarts_in_a_row, c.expected->restarts_in_a_row);
    EXPECT_EQ(got->started_at_ms, c.expected->started_at_ms);
    EXPECT_EQ(kivo::FormatRestartState(*got), c.text) << "written back";
  }
}

constexpr uint64_t kCrashedAt = 10'000'000;

const struct {
  const char* label;
  std::optional<RestartState> handed_back;
  bool restart;
  uint64_t restarts_in_a_row;  // for the new client, when it is started
} kDecideCases[] = {
    {"no state: the user started the client", std::nullopt, true, 1},
    {"the first restart crashed at once", RestartState{1, kCrashedAt}, true, 2},
    {"the second crashed just inside the window", RestartState{2, kCrashedAt - 59999}, true, 3},
    {"the third crashed just inside the window", RestartState{3, kCrashedAt - 59999}, false, 3},
    {"the third ran exactly the window", RestartState{3, kCrashedAt - 60000}, true, 1},
    {"the third ran long", RestartState{3, 0}, true, 1},
    {"a start after the crash", RestartState{3, kCrashedAt + 1}, true, 1},
    {"a count of 0", RestartState{0, kCrashedAt}, true, 1},
    {"a count above the bound", RestartState{4, kCrashedAt}, true, 1},
    {"the largest count", RestartState{kMax, kCrashedAt}, true, 1},
};

TEST(CrashLoopRuleTest, RestartsAtMostThreeTimesInARowWithinSixtySeconds) {
  for (const auto& c : kDecideCases) {
    SCOPED_TRACE(c.label);
    const RestartDecision got = DecideRestart(c.handed_back, kCrashedAt);
    ASSERT_EQ(got.restart, c.restart);
    if (got.restart) {
      EXPECT_EQ(got.restarts_in_a_row, c.restarts_in_a_row);
    }
  }
}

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

// The install folder holds the stand-in that crashes at start as "kivo.exe"
// and the restarter that it starts, as a client's installation does.
class CrashLoopTest : public RestarterTest {
 protected:
  void SetUp() override {
    RestarterTest::SetUp();
    ASSERT_TRUE(::CopyFileW(HelperPath(L"crash_loop_client").c_str(), client_.c_str(), FALSE));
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
    const kivo_test::ChildProcess first = kivo_test::ChildProcess::Start(
        client_, std::to_wstring(kLastStart) + L" " + ran_ms, {install_dir(), nullptr, &environment});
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
