#include "restarter/crash_loop.h"

#include <limits>

namespace kivo {
namespace {

constexpr char kBlank = ' ';
constexpr uint64_t kMaxNumber = std::numeric_limits<uint64_t>::max();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `text` into `value` and returns where they end; null
// for none, a leading zero before more digits, or a value beyond 64 bits.
const char* ReadNumber(const char* text, uint64_t& value) {
  if (!IsDigit(*text)) return nullptr;
  if (text[0] == '0' && IsDigit(text[1])) return nullptr;
  value = 0;
  for (; IsDigit(*text); ++text) {
    const uint64_t digit = static_cast<uint64_t>(*text - '0');
    if (value > (kMaxNumber - digit) / 10) return nullptr;
    value = value * 10 + digit;
  }
  return text;
}

// A count that some restarter hands on: only 1..kMaxRestartsInARow are.
bool IsHandedOn(const RestartState& state) {
  return state.restarts_in_a_row >= 1 && state.restarts_in_a_row <= kMaxRestartsInARow;
}

}  // namespace

std::string FormatRestartState(const RestartState& state) {
  return std::to_string(state.restarts_in_a_row) + kBlank + std::to_string(state.started_at_ms);
}

std::optional<RestartState> ParseRestartState(const char* text) {
  if (text == nullptr) return std::nullopt;
  RestartState state;
  const char* end = ReadNumber(text, state.restarts_in_a_row);
  if (end == nullptr || *end != kBlank) return std::nullopt;
  end = ReadNumber(end + 1, state.started_at_ms);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return state;
}

RestartDecision DecideRestart(const std::optional<RestartState>& handed_back, uint64_t crashed_at_ms) {
  const RestartDecision first_restart;
  if (!handed_back || !IsHandedOn(*handed_back)) return first_restart;
  // A start after the crash is no run at all: not a state of this clock.
  if (handed_back->started_at_ms > crashed_at_ms) return first_restart;
  if (crashed_at_ms - handed_back->started_at_ms >= kShortRunMs) return first_restart;
  if (handed_back->restarts_in_a_row >= kMaxRestartsInARow) return {false, handed_back->restarts_in_a_row};
  return {true, handed_back->restarts_in_a_row + 1};
}

}  // namespace kivo
