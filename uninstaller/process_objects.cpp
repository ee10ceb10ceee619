// The uninstaller's objects made before its entry point: the restriction of
// its DLL search before all others, then the end of a run out of memory
// (exit code 2, an error that stopped the run), the folders, the lock of
// the locked queue instance and the global dispatch queue.  Their order is fixed here,
// in one place; each registers its exit destructor as it is made, so they go
// in the reverse order.
#include "support/process/dll_search_restriction.h"
#include "support/log/out_of_memory.h"
#include "support/startup.h"
#include "uninstaller/locked_queue.h"
#include "uninstaller/uninstall_flow.h"

namespace {

struct ProcessObjects {
  // The locked queue's lock that cannot have the few bytes of its critical
  // section ends the program through the new handler, before it has
  // touched anything.
  ProcessObjects() noexcept {
    kivo::StopWhenOutOfMemory(kivo::kExitFailed);
    kivo::ResolveStartupFolders();
    kivo::MakeLockedQueue();
    kivo::StartGlobalQueue();
  }
};

// Everything it touches is made on first use (function-local statics), so
// its place among other files' statics does not matter.
ProcessObjects g_process_objects;

}  // namespace
