// The log's lock and its clock, both made at the log's first use: what the
// log's statements (log.h) and its file (log_file.h) share, so that neither
// has to reach into the other for it.
#pragma once

#include <cstdint>

// Makes the lock and starts the clock, once; LogLock and LogUnlock do it
// themselves.  Re-entrant, and made without the heap when the heap has
// nothing: the log is what tells of such a failure.  Each step leaves the
// thread's last error as it found it.
void LogInit();
void LogLock();
void LogUnlock();

// The milliseconds since the log's first use that a line's prefix shows
// now (0 before its first use); it neither allocates nor locks.
uint32_t LogElapsedMilliseconds();

namespace kivo::log_testing {
// Replaces the millisecond tick (timeGetTime), for tests of the tick's
// wrap-around only; null restores the real tick.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);
}  // namespace kivo::log_testing
