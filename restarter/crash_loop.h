// The crash-loop guard: a client that crashes again soon after each restart
// is restarted only a bounded number of times in a row.  The count travels
// with the client, not in a file or the registry: the restarter puts it into
// the environment of the client it starts, and the client's crash handler
// hands that environment back when it starts the restarter, so a client that
// the user starts has none.  No <windows.h> here, so this also builds
// natively for fuzzing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivo {

// A client that ran this long since its restart counts as working, and its
// crash starts a new count (Windows Error Reporting restarts only an
// application that ran at least 60 seconds).
inline constexpr uint64_t kShortRunMs = 60000;
// At most this many restarts in a row, each followed by a crash within
// kShortRunMs (systemd's StartLimitBurst within StartLimitIntervalSec).
inline constexpr uint64_t kMaxRestartsInARow = 3;

// What a restarter hands the client it starts.
struct RestartState {
  // This restart's place in the run of restarts that each ended in a crash
  // within kShortRunMs: 1 for the first.
  uint64_t restarts_in_a_row = 0;
  // When the restarter started the client, in milliseconds since Windows
  // started (GetTickCount64): it cannot go back, whatever the clock does,
  // and the state lives no longer than the processes that carry it.
  uint64_t started_at_ms = 0;
};

// Two decimal numbers joined by one blank: "<restarts_in_a_row>
// <started_at_ms>".
std::string FormatRestartState(const RestartState& state);

// Exactly the texts that FormatRestartState writes: digits without sign,
// blank or leading zero, each number within 64 bits, one blank between.
// Nothing for null or any other text.
std::optional<RestartState> ParseRestartState(const char* text);

struct RestartDecision {
  bool restart = true;
  // For the client to be started: its place in the run (1..kMaxRestartsInARow).
  uint64_t restarts_in_a_row = 1;
};

// What to do about a crash reported at `crashed_at_ms` (the same clock as
// RestartState's), given the state the crashed client handed back.  No
// state, one that no restarter hands on (a count of 0 or above the bound) or
// a start after the crash, and a client that ran kShortRunMs or longer: a
// first restart.  Otherwise the next restart in the run, or none once
// kMaxRestartsInARow have been made.
RestartDecision DecideRestart(const std::optional<RestartState>& handed_back, uint64_t crashed_at_ms);

}  // namespace kivo
