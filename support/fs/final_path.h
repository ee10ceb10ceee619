// A name bound to what it means: opened as itself, never through a link at
// its end, and asked through the handle where it really is.  Wine shows a
// link (a Unix symbolic link) no other way than in that final path, since it
// follows the link even when asked not to.
#pragma once

#include <string>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {

// Opens an existing file or folder (OPEN_EXISTING, backup semantics so that
// folders open too) without following a reparse point at its end.
ktl::unique_hfile OpenNameItself(const std::wstring& path, DWORD access, DWORD share);

// Where the object behind `handle` really is, as the system gives it, in the
// "\\?\" form; empty when the system cannot say.
std::wstring FinalPathOf(HANDLE handle);

// FinalPathOf in the system's device form ("\Device\HarddiskVolume1\..."),
// asked without looking up the volume's drive letter, which not every
// volume has (a RAM disk outside the mount manager, say).
std::wstring DevicePathOf(HANDLE handle);

// `path` without a leading "\\?\" (or "\\?\UNC\" made "\\" again).
std::wstring WithoutLongPrefix(const std::wstring& path);

// FinalPathOf as a path is written: without the long prefix, and a
// folder's without its trailing backslash; empty when the system cannot
// say, with the cause in the last error.
std::wstring PlainFinalPathOf(HANDLE handle);

}  // namespace kivo
