// The relocated run: an instance started from the client's install folder
// starts a temporary copy of itself (relocation.h), which does the work.
#pragma once

#include <string>

namespace kivo {

// Starts the copy of `own_path` below `temp_dir` with this instance's
// argument string.  Without `wait` this instance ends once the copy runs
// (or, when the copy's job could not let it go, once the copy has ended,
// since the copy ends with it), with kExitCopyStarted; with `wait` once the
// copy has ended, with the code the copy reports (exit_codes.h).
// kExitFailed when no copy runs.
int RunCopy(const std::string& own_path, const char* temp_dir, bool wait);

}  // namespace kivo
