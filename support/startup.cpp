#include "support/startup.h"

#include <exception>

#include "support/folders.h"
#include "support/log.h"

namespace {

// Nothing may leave a constructor that runs before the entry point: the
// runtime would end the process without a word.  A folder that fails here
// stays unresolved, and the flow's own call meets the failure again.
template <typename Resolve>
void ResolveLogged(const char* folder, Resolve resolve) noexcept {
  try {
    resolve();
  } catch (const std::exception& e) {
    LogPrintf("Could not resolve the %s folder: %s", folder, e.what());
  } catch (...) {
    LogPrintf("Could not resolve the %s folder.", folder);
  }
}

}  // namespace

void kivo::ResolveStartupFolders() noexcept {
  ResolveLogged("data", [] { kivoGetDataDir(); });
  ResolveLogged("install", [] { kivoGetInstallDir(); });
}
