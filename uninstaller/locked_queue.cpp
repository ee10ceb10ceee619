#include "uninstaller/locked_queue.h"

namespace kivo {

KivoQueue<KivoCriticalSection>& LockedQueueInstance() {
  static KivoQueue<KivoCriticalSection> instance;
  return instance;
}

}  // namespace kivo
