#include "support/startup.h"

#include <exception>

#include "support/dispatch/global_queue.h"
#include "support/folders.h"
#include "support/log.h"

namespace {

// Nothing may leave a constructor that runs before the entry point: the
// runtime would end the process without a word.
template <typename Step>
void RunLogged(const char* what_failed, Step step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    LogPrintf("%s: %s", what_failed, e.what());
  } catch (...) {
    LogPrintf("%s.", what_failed);
  }
}

}  // namespace

void kivo::ResolveStartupFolders() noexcept {
  // A folder that fails here stays unresolved, and the flow's own call
  // meets the failure again.
  RunLogged("Could not resolve the data folder", [] { kivoGetDataDir(); });
  RunLogged("Could not resolve the install folder", [] { kivoGetInstallDir(); });
}

void kivo::StartGlobalQueue() noexcept {
  RunLogged("Could not start the global dispatch queue",
            [] { ktl::dispatch::internal::global_queue(); });
}
