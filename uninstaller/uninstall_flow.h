// The uninstaller's run: from its argument string to its exit code.
#pragma once

#include "uninstaller/exit_codes.h"
#include "uninstaller/run_options.h"

namespace kivo {

// The whole run on the main thread.  `arguments` is the command line
// without the program's name, in the system code page.  Exceptions of the
// support library pass to the caller.
int RunUninstall(const char* arguments);

}  // namespace kivo
