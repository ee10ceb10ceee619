// The uninstaller's objects made before its entry point: the restriction of
// its DLL search before all others, then the folders, the lock of the locked
// queue instance and the global dispatch queue.  Their order is fixed here,
// in one place; each registers its exit destructor as it is made, so they go
// in the reverse order.
#include "support/dll_search_restriction.h"
#include "support/startup.h"
#include "uninstaller/locked_queue.h"

namespace {

struct ProcessObjects {
  // The locked queue's lock raises std::bad_alloc when the few bytes of its
  // critical section cannot be had.  Before the entry point nothing could
  // catch it and go on; the program ends there (std::terminate), before it
  // has touched anything.
  ProcessObjects() noexcept {
    kivo::ResolveStartupFolders();
    kivo::MakeLockedQueue();
    kivo::StartGlobalQueue();
  }
};

// Everything it touches is made on first use (function-local statics), so
// its place among other files' statics does not matter.
ProcessObjects g_process_objects;

}  // namespace
