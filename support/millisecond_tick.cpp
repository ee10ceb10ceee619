/*
 * Chooses the tick function on the first call and keeps the pointer, so later calls neither load a
 * library nor look up an export.
 */
#include "support/millisecond_tick.h"

#include "support/dll_search.h"
#include "support/win.h"

namespace {

using TickFunction = DWORD(WINAPI*)();

DWORD WINAPI SystemTimerTick() { return ::GetTickCount(); }

TickFunction ResolveTick() {
  // Never freed: the log ticks until the process ends.
  const HMODULE winmm = kivo::LoadSystemLibrary(L"winmm.dll");
  const auto time_get_time =
      reinterpret_cast<TickFunction>(winmm ? ::GetProcAddress(winmm, "timeGetTime") : nullptr);
  return time_get_time ? time_get_time : &SystemTimerTick;
}

}  // namespace

uint32_t kivo::MillisecondTick() noexcept {
  // The static is initialised once even when threads race here; the others wait.
  static const TickFunction tick = ResolveTick();
  return tick();
}
