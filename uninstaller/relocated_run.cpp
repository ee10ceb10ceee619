#include "uninstaller/relocated_run.h"

#include <optional>

#include "support/log/log.h"
#include "support/text/argument_string.h"
#include "support/win/win.h"
#include "uninstaller/exit_codes.h"
#include "uninstaller/relocation/own_file.h"
#include "uninstaller/relocation/relocation.h"

namespace kivo {
namespace {

// No time limit of its own: the copy may be showing a box that waits for
// the user.  What the uninstall came to is what the copy reports; a copy
// that ends without a report (killed from outside, say, which under Wine
// gives its waiter 0) or whose end cannot be learnt counts as an error.
int WaitForCopy(StartedCopy* copy) {
  if (::WaitForSingleObject(copy->process.get(), INFINITE) != WAIT_OBJECT_0) {
    LogPrintf("The temporary copy could not be waited for: __syserror__");
    return kExitFailed;
  }
  SettleOwnFile(&copy->own_file);
  if (const std::optional<int> reported = copy->channel->Report()) return *reported;
  DWORD code = 0;
  if (::GetExitCodeProcess(copy->process.get(), &code) == FALSE) {
    LogPrintf("the copy ended before it reported its outcome, its exit code could not be read: __syserror__");
  } else {
    LogPrintf("the copy ended before it reported its outcome, exit code %d", static_cast<int>(code));
  }
  return kExitFailed;
}

}  // namespace

int RunCopy(const std::string& own_path, const char* temp_dir, bool wait) {
  CopyStart start;
  start.arguments = WideArgumentString();
  start.wait = wait;
  StartedCopy copy = StartTemporaryCopy(own_path, temp_dir, start);
  if (!copy) return kExitFailed;
  if (wait) return WaitForCopy(&copy);
  if (copy.job) ::WaitForSingleObject(copy.process.get(), INFINITE);
  return kExitCopyStarted;
}

}  // namespace kivo
