// One way to call the system's "call, grow the buffer, call again" APIs
// (GetFinalPathNameByHandleW, GetFullPathNameW, GetEnvironmentVariableW,
// GetTempPathW, ...): they write the text when it fits and otherwise say how
// much room it needs.
#pragma once

#include <string>

#include "support/win/win.h"

namespace ktl {

enum class grow_result { kFilled, kFailed, kTooLong };

constexpr DWORD kAnyLength = MAXDWORD;

// Fills `text` by `call(buffer, units)`, which answers as those APIs do: the
// length written, terminator not counted, when the text fits in `units`; the
// units it needs, terminator counted, when it does not; 0 when it fails,
// the cause in the last error, which nothing here disturbs.  The first call
// gets `first_units` (0: a null buffer, only the size is asked), the second
// what the first asked for.  kTooLong: the text wants more than `max_units`,
// or still does not fit on the second call (it changed in between).
// `text` is empty unless kFilled.
template <typename Call>
grow_result GrowToFit(std::wstring* text, Call&& call, DWORD first_units, DWORD max_units = kAnyLength) {
  constexpr int kCalls = 2;
  DWORD units = first_units;
  for (int made = 0; made < kCalls && units <= max_units; ++made) {
    text->assign(units, L'\0');
    const DWORD length = call(units == 0 ? nullptr : text->data(), units);
    if (length == 0) {
      text->clear();
      return grow_result::kFailed;
    }
    if (length < units) {
      text->resize(length);
      return grow_result::kFilled;
    }
    units = length;
  }
  text->clear();
  return grow_result::kTooLong;
}

}  // namespace ktl
