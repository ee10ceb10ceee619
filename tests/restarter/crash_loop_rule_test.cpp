// The crash-loop guard's rule and the state it hands on, in-process: no
// Windows, so it also runs natively.
#include "restarter/crash_loop.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace {

using kivo::DecideRestart;
using kivo::ParseRestartState;
using kivo::RestartDecision;
using kivo::RestartState;

// One above this, 18446744073709551616, no longer fits and must be refused rather than wrap to 0.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Accepted is only the exact written form: two decimal numbers without sign or leading zero, one
// blank between them and nothing around them.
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
    // Fatal on a mismatch, so that past the next line both optionals hold a value and may be
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->restarts_in_a_row, c.expected->restarts_in_a_row);
    EXPECT_EQ(got->started_at_ms, c.expected->started_at_ms);
    // Strict reading makes this exact: a form such as "01 5", if accepted, would come back as "1
    // 5". The text is not null here, because the null row expects no state.
    EXPECT_EQ(kivo::FormatRestartState(*got), c.text) << "written back";
  }
}

// Large enough that the rows can subtract up to 60000 without the unsigned time wrapping below
// zero.
constexpr uint64_t kCrashedAt = 10'000'000;

// The window is open at its end: a run of 59999 ms continues the row of restarts, one of 60000 ms
// begins again at 1. Counts outside 1 to 3 and starts later than the crash also begin again; for
// such a start, an unsigned crash time minus start time would wrap to a huge number.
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
    // A refusal starts no client, so its count is not compared.
    if (got.restart) {
      EXPECT_EQ(got.restarts_in_a_row, c.restarts_in_a_row);
    }
  }
}

}  // namespace
