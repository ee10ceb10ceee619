// One way to call the system's "call, grow the buffer, call again" APIs
// (GetFinalPathNameByHandleW, GetFullPathNameW, GetEnvironmentVariableW,
// GetTempPathW, ...): they write the text when it fits and otherwise say how
// much room it needs.  The same for those that fill bytes and take their
// size by address (RegQueryValueExW, InitializeProcThreadAttributeList).
#pragma once

#include <string>
#include <vector>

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

// Fills `bytes` by `call(buffer, &size)`, which answers with a system code:
// ERROR_SUCCESS once the bytes fit, `size` then the bytes written (with a
// null buffer: the bytes it needs, as RegQueryValueExW says it);
// ERROR_MORE_DATA or ERROR_INSUFFICIENT_BUFFER with `size` the bytes it
// needs; any other code when it fails.  The first call gets `first_size`
// bytes (0: a null buffer, only the size is asked), the second what the
// first asked for; the buffer does not move after the call that fills it.
// Returns ERROR_SUCCESS, the call's code, or ERROR_MORE_DATA when the bytes
// still do not fit on the second call (they changed in between); `bytes` is
// empty unless ERROR_SUCCESS.
template <typename Call>
DWORD GrowBytesToFit(std::vector<unsigned char>* bytes, Call&& call, DWORD first_size) {
  constexpr int kCalls = 2;
  DWORD size = first_size;
  for (int made = 0; made < kCalls; ++made) {
    bytes->assign(size, 0);
    const DWORD asked = size;
    const DWORD code = call(asked == 0 ? nullptr : bytes->data(), &size);
    const bool only_the_size = code == ERROR_SUCCESS && asked == 0 && size > 0;
    if (code == ERROR_SUCCESS && !only_the_size) {
      if (size < bytes->size()) bytes->resize(size);
      return ERROR_SUCCESS;
    }
    if (!only_the_size && code != ERROR_MORE_DATA && code != ERROR_INSUFFICIENT_BUFFER) {
      bytes->clear();
      return code;
    }
  }
  bytes->clear();
  return ERROR_MORE_DATA;
}

}  // namespace ktl
