// The millisecond tick of the log: timeGetTime of winmm, which counts
// milliseconds since Windows started and wraps after 2^32 of them.
#pragma once

#include <cstdint>

namespace kivo {

// winmm is taken from System32 at the first call, never from the folders
// that the programs search by default.  Where it cannot be loaded, the
// tick is GetTickCount: the same unit and the same wrap, in steps of the
// system timer (10 to 16 ms) instead of single milliseconds.
uint32_t MillisecondTick() noexcept;

}  // namespace kivo
