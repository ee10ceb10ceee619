// Entry point of kivoUninstall.
//
// Exit codes:
//   0  the temporary copy was started (it does the work), or a full run
//      deleted the program's own file at once;
//   1  a dialog was answered other than Yes (nothing was removed), or a full
//      run ended with its own file still there (as a rule left for the
//      deletion at the next restart), also when something failed after the
//      removals and the result;
//   2  an error stopped the run before the end of its removals (for
//      instance the program's own path could not be read, or its temporary
//      copy could not be made and nothing was started); it is written to
//      the log, no result and so no success is shown, and what was removed
//      until then stays removed.
#include <exception>

#include "support/log.h"
#include "support/win.h"
#include "uninstaller/uninstall_flow.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
  // Nothing may escape: an uncaught exception would end the program through
  // the runtime's abort, with its dialog, in the middle of the removal.
  try {
    return kivo::RunUninstall(arguments ? arguments : "");
  } catch (const std::exception& error) {
    LogPrintf("Uninstall stopped by an error: %s", error.what());
  } catch (...) {
    LogPrintf("Uninstall stopped by an unknown error.");
  }
  return kivo::kExitFailed;
}
