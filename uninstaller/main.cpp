// Entry point of kivoUninstall.
//
// Exit codes:
//   0  the temporary copy runs (it does the work), or a full run deleted
//      the program's own file at once;
//   1  a dialog was answered other than Yes (nothing was removed), another
//      uninstall of the same user runs (nothing was removed), or a full
//      run ended with its own file still there (as a rule left for the
//      deletion at the next restart), also when something failed after the
//      removals and the result;
//   2  an error stopped the run before the end of its removals; it is
//      written to the log, no result and so no success is shown, and what
//      was removed until then stays removed.  For instance the program's
//      own path could not be read, or its temporary copy could not be made,
//      held, matched or started ("Temporary copy not started, ..."): then
//      nothing was removed, what the relocation made is gone again, and
//      nothing runs in its place.  Also when the process runs as the
//      system account, or its user cannot be read: nothing is removed.
// With -wait (run_options.h) a full run ends with 0 when every target
// went, 1602 after a No and 1603 when not all went, a run that finds
// another uninstall of the same user running ends with 1618, and the first
// instance ends with its copy's code; 2 stays as above.
#include <exception>

#include "support/log/log.h"
#include "support/win/win.h"
#include "uninstaller/relocation/outcome_channel.h"
#include "uninstaller/uninstall_flow.h"

// The argument text keeps the name that the platform's declaration of
// WinMain gives it.
// NOLINTNEXTLINE(readability-non-const-parameter): the platform fixes WinMain's type
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  // Nothing may escape: an uncaught exception would end the program through
  // the runtime's abort, with its dialog, in the middle of the removal.
  int exit_code = kivo::kExitFailed;
  try {
    exit_code = kivo::RunUninstall(lpCmdLine ? lpCmdLine : "");
  } catch (const std::exception& error) {
    LogPrintf("Uninstall stopped by an error: %s", error.what());
  } catch (...) {
    LogPrintf("Uninstall stopped by an unknown error.");
  }
  // A copy tells the instance that waits for it how the run ended, at its
  // very end (uninstaller/relocation/outcome_channel.h).
  kivo::ReportOutcome(exit_code);
  return exit_code;
}
