// Loading a DLL of the test's into a program before the program's own code
// runs: the process is made suspended, its main thread is let through the
// loader up to the entry point (a jump-to-self written there), and is then
// sent, from the entry point, through LoadLibraryW of the DLL and back.  By
// then every DLL the program imports is loaded and bound, and none of the
// program's start-up code (runtime, static objects) has run, so what the DLL
// does in its DllMain (rewriting the program's import table, say) sees the
// program's whole run.  Windows and Wine load 32-bit programs alike here.
#pragma once

#include <string>

#include "support/win/win.h"

namespace kivo_test {

// `process` and `thread` come from CreateProcess with CREATE_SUSPENDED.
// Loads `dll` (a full path) on the main thread before the entry point and
// resumes the program; an empty text on success, else what failed (the
// process is then left suspended for the caller to terminate).
std::wstring LoadBeforeEntryPoint(HANDLE process, HANDLE thread, const std::wstring& dll);

}  // namespace kivo_test
