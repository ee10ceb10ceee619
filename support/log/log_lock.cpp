#include "support/log/log_lock.h"

#include <cstdlib>

#include "support/process/millisecond_tick.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace {

bool g_initialised = false;
bool g_have_base_time = false;
uint32_t g_base_time = 0;
// Lives until the process ends: lines may still be written by exit code.
CRITICAL_SECTION* g_lock = nullptr;
// The lock when no memory can be had for it: the log is what tells of such
// a failure, so it must keep working.
CRITICAL_SECTION g_fallback_lock;
kivo::log_testing::TickSource g_tick_source = nullptr;

uint32_t Tick() { return g_tick_source ? g_tick_source() : kivo::MillisecondTick(); }

}  // namespace

void LogInit() {
  if (g_initialised) return;
  // A log statement must leave the thread's last error as it found it until
  // the system text is read, so every step restores it.
  const ktl::last_error_keeper keep;
  if (!g_have_base_time) {
    g_base_time = Tick();
    g_have_base_time = true;
  }
  g_lock = static_cast<CRITICAL_SECTION*>(std::malloc(sizeof(CRITICAL_SECTION)));
  if (g_lock == nullptr) g_lock = &g_fallback_lock;
  ::InitializeCriticalSection(g_lock);
  g_initialised = true;
}

// Unsigned 32-bit difference: right across the tick's wrap-around.
uint32_t LogElapsedMilliseconds() { return g_have_base_time ? Tick() - g_base_time : 0; }

void LogLock() {
  LogInit();
  const ktl::last_error_keeper keep;
  ::EnterCriticalSection(g_lock);
}

void LogUnlock() {
  LogInit();
  const ktl::last_error_keeper keep;
  ::LeaveCriticalSection(g_lock);
}

void kivo::log_testing::SetTickSource(TickSource source) { g_tick_source = source; }
