// The restarter's objects made before its entry point: the restriction of
// its DLL search before all others, then the end of a run out of memory
// (exit code 0, as every run given its option ends), the folders and the
// global dispatch queue.  Their order is fixed here, in one place.
#include "support/process/dll_search_restriction.h"
#include "restarter/restart.h"
#include "support/log/out_of_memory.h"
#include "support/startup.h"

namespace {

struct ProcessObjects {
  ProcessObjects() noexcept {
    kivo::StopWhenOutOfMemory(kivo::kRestartExitDone);
    kivo::ResolveStartupFolders();
    kivo::StartGlobalQueue();
  }
};

// Everything it touches is made on first use (function-local statics), so
// its place among other files' statics does not matter.
ProcessObjects g_process_objects;

}  // namespace
