// The uninstaller's process-wide locked queue.
#pragma once

#include "support/locks.h"

namespace kivo {

// Made, empty, on first use (during start-up) and destroyed at exit, in the
// reverse order of the other start-up objects.  Nothing is ever queued.
KivoQueue<KivoCriticalSection>& LockedQueueInstance();

// Makes the instance at start-up.  When its lock cannot be made (no memory
// for the critical section), that is logged and the program goes on
// without it: nothing uses the queue.
void MakeLockedQueue() noexcept;

}  // namespace kivo
