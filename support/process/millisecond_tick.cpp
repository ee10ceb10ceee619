#include "support/process/millisecond_tick.h"

#include "support/process/dll_search.h"
#include "support/win/proc_address.h"
#include "support/win/win.h"

#include <mmsystem.h>

namespace {

using TickFunction = DWORD(WINAPI*)();

DWORD WINAPI SystemTimerTick() { return ::GetTickCount(); }

TickFunction ResolveTick() {
  // Never freed: the log ticks until the process ends.
  const HMODULE winmm = kivo::LoadSystemLibrary(L"winmm.dll");
  const TickFunction time_get_time = KTL_GET_PROC_ADDRESS(winmm, timeGetTime);
  return time_get_time ? time_get_time : &SystemTimerTick;
}

}  // namespace

uint32_t kivo::MillisecondTick() noexcept {
  static const TickFunction tick = ResolveTick();
  return tick();
}
