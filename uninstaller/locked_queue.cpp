/*
 * One function-local static holds the queue; the start-up step calls its accessor merely to have
 * it built.
 */
#include "uninstaller/locked_queue.h"

#include "support/startup.h"

namespace kivo {

KivoQueue<KivoCriticalSection>& LockedQueueInstance() {
  static KivoQueue<KivoCriticalSection> instance;
  return instance;
}

void MakeLockedQueue() noexcept {
  RunStartupStep("Could not make the locked queue", [] { LockedQueueInstance(); });
}

}  // namespace kivo
