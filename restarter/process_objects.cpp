// The restarter's objects made before its entry point: the folders, then
// the global dispatch queue.  Their order is fixed here, in one place.
#include "support/startup.h"

namespace {

struct ProcessObjects {
  ProcessObjects() {
    kivo::ResolveStartupFolders();
    kivo::StartGlobalQueue();
  }
};

// Made after the runtime's and the libraries' own statics, which have no
// init_priority and so come first.
__attribute__((init_priority(60000))) ProcessObjects g_process_objects;

}  // namespace
