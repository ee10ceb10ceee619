// Where the programs take DLLs from: System32 only, never the program's
// own folder or the current folder, which other programs write to (the
// temporary folder, the install folder).
#pragma once

#include "support/win/win.h"

namespace kivo {

// Limits the DLL search of the whole process to System32 and takes the
// current folder out of it.  Windows 7 without its 2011 loader update has
// no SetDefaultDllDirectories; there only the current folder goes, and the
// programs load what they load at run time through LoadSystemLibrary.
// Each program calls it before anything else (support/dll_search_restriction.h).
void RestrictDllSearch() noexcept;

// Loads a DLL of System32 by its file name ("winmm.dll"), its own imports
// from there too; null (with the last error) when it cannot.
HMODULE LoadSystemLibrary(const wchar_t* file_name) noexcept;

}  // namespace kivo
