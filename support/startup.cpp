#include "support/startup.h"

#include "support/client/folders.h"
#include "support/dispatch/global_queue.h"

void kivo::ResolveStartupFolders() noexcept {
  // A folder that fails here stays unresolved, and the flow's own call
  // meets the failure again.
  RunStartupStep("Could not resolve the data folder", [] { kivoGetDataDir(); });
  RunStartupStep("Could not resolve the install folder", [] { kivoGetInstallDir(); });
}

void kivo::StartGlobalQueue() noexcept {
  RunStartupStep("Could not start the global dispatch queue", [] { ktl::dispatch::internal::global_queue(); });
}
