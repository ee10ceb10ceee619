// kivoRestarter: started by the client after a crash, it starts the client
// again.  A GUI-subsystem program without a window.
#include <exception>

#include "restarter/restart.h"
#include "support/log/log.h"
#include "support/win/win.h"

// The narrow argument text is used as the system gives it, in its code
// page, for the option and the id; the client's parameters come from the
// same text in UTF-16 (restarter/restart.h).  It keeps the name that the
// platform's declaration of WinMain gives it.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  // Nothing escapes to the runtime, which would end the process without a
  // word.  The flow can only fail after it has found its option, so such a
  // run ends like any other that found it.
  try {
    return kivo::RunRestarter(lpCmdLine);
  } catch (const std::exception& e) {
    LogPrintf("kivoRestarter stopped: %s", e.what());
  } catch (...) {
    LogPrintf("kivoRestarter stopped by an unknown failure.");
  }
  return kivo::kRestartExitDone;
}
