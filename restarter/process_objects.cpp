// The restarter's objects made before its entry point: the restriction of
// its DLL search before all others, then the folders and the global
// dispatch queue.  Their order is fixed here, in one place.
#include "support/dll_search_restriction.h"
#include "support/startup.h"

namespace {

struct ProcessObjects {
  ProcessObjects() noexcept {
    kivo::ResolveStartupFolders();
    kivo::StartGlobalQueue();
  }
};

// Everything it touches is made on first use (function-local statics), so
// its place among other files' statics does not matter.
ProcessObjects g_process_objects;

}  // namespace
