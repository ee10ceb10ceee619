// Before anything is removed: whether the client runs, and, when it does,
// its stop, once the user says Yes to the client-running question (or
// kStopClientOption says it for them); when it does not, the user's
// confirmation of the uninstall, unless kNoConfirmOption skips it.
#pragma once

#include "uninstaller/run_options.h"

namespace kivo {

// Whether the run goes on: false when the user answered a question other
// than Yes, and nothing is to be removed.  A client that is found not
// running leaves this instance holding its mutex until the process ends.
bool UserLetsTheRunGoOn(const RunOptions& options);

}  // namespace kivo
