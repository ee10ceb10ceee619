// The restarter's objects made before its entry point: the folders, then
// the global dispatch queue.  Their order is fixed here, in one place.
#include "support/dll_search.h"
#include "support/startup.h"

namespace {

struct ProcessObjects {
  ProcessObjects() noexcept {
    kivo::ResolveStartupFolders();
    kivo::StartGlobalQueue();
  }
};

// Priority 101, the first that a program may use, makes this before every
// object of the default priority in any file or library (the runtime's and
// Boost's too), whatever the link order: from here on no DLL comes from the
// program's folder or the current one, and the folders below call the
// shell, which loads DLLs.
const kivo::DllSearchRestriction g_dll_search_restriction __attribute__((init_priority(101)));

// Everything it touches is made on first use (function-local statics), so
// its place among other files' statics does not matter.
ProcessObjects g_process_objects;

}  // namespace
