// ParseRestartState and DecideRestart on any input.  The state's text comes
// from outside (the environment of whatever started the restarter), so:
// - any NUL-terminated text that is read as a state is exactly what
//   FormatRestartState writes for it, and what it writes is read back as
//   the same state: the texts read are those that a restarter writes;
// - the decision on any state and crash time follows the rule read plainly:
//   no restart only at the bound within the window, else the next count
//   within 1..kMaxRestartsInARow.
// The text sits in an exact-size heap block, so a read past its NUL is
// caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "restarter/crash_loop.h"

namespace {

using kivo::RestartState;

uint64_t ReadU64(const uint8_t* data) {
  uint64_t value = 0;
  std::memcpy(&value, data, sizeof(value));
  return value;
}

void CheckText(const uint8_t* data, size_t size) {
  const fuzz::CText text(data, size);
  const std::optional<RestartState> state = kivo::ParseRestartState(text.c_str());
  if (state) fuzz::CheckEqual(kivo::FormatRestartState(*state), text.text, "read as written");
}

// The first 24 bytes as a count, a start time and a crash time.
void CheckState(const uint8_t* data, size_t size) {
  if (size < 3 * sizeof(uint64_t)) return;
  const RestartState state = {ReadU64(data), ReadU64(data + 8)};
  const uint64_t crashed_at = ReadU64(data + 16);

  const std::optional<RestartState> back = kivo::ParseRestartState(kivo::FormatRestartState(state).c_str());
  fuzz::Check(back.has_value(), "what is written is read");
  fuzz::Check(back->restarts_in_a_row == state.restarts_in_a_row, "the count read back");
  fuzz::Check(back->started_at_ms == state.started_at_ms, "the start read back");

  const bool handed_on = state.restarts_in_a_row >= 1 && state.restarts_in_a_row <= kivo::kMaxRestartsInARow;
  const bool short_run = state.started_at_ms <= crashed_at && crashed_at - state.started_at_ms < kivo::kShortRunMs;
  const kivo::RestartDecision decision = kivo::DecideRestart(state, crashed_at);
  const bool at_bound = handed_on && short_run && state.restarts_in_a_row == kivo::kMaxRestartsInARow;
  fuzz::Check(decision.restart == !at_bound, "no restart only at the bound within the window");
  if (!decision.restart) return;
  const uint64_t expected = handed_on && short_run ? state.restarts_in_a_row + 1 : 1;
  fuzz::Check(decision.restarts_in_a_row == expected, "the next count, or 1 after a long run or no state");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckText(data, size);
  CheckState(data, size);
  return 0;
}
