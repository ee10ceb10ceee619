// The uninstaller's objects made before its entry point: the folders, the
// lock of the locked queue instance, then the global dispatch queue.  Their
// order is fixed here, in one place; each registers its exit destructor as
// it is made, so they go in the reverse order.
#include "support/startup.h"
#include "uninstaller/locked_queue.h"

namespace {

struct ProcessObjects {
  ProcessObjects() {
    kivo::ResolveStartupFolders();
    kivo::LockedQueueInstance();
    kivo::StartGlobalQueue();
  }
};

// Everything it touches is made on first use (function-local statics), so
// its place among other files' statics does not matter.
ProcessObjects g_process_objects;

}  // namespace
