// The uninstaller's run: from its argument string to its exit code.
#pragma once

#include <string>

#include "support/unique_handle.h"

namespace kivo {

// Exit codes of the program.
inline constexpr int kExitCopyStarted = 0;    // relocated: the temporary copy does the work
inline constexpr int kExitDeclined = 1;       // a dialog answered other than Yes; nothing removed
inline constexpr int kExitOwnFileDeleted = 0;  // full run, own file deleted at once
inline constexpr int kExitOwnFileKept = 1;     // full run, own file still there (see main.cpp)
inline constexpr int kExitFailed = 2;          // an error stopped the run before its end (see main.cpp)

// The option that skips the confirmation dialog and the result message.  It
// counts anywhere in the argument string, also inside a longer word, but
// only in exactly this letter case.
inline constexpr char kNoConfirmOption[] = "-no_confirm";
bool HasNoConfirmOption(const char* arguments);

// The temporary copy's leaf, joined to the temporary folder as plain text.
inline constexpr char kTemporaryCopyLeaf[] = "\\kivoUninstall.exe";

// Whether this instance must hand the work to a copy in the temporary
// folder: its own path holds the install folder as a byte-wise substring.
// Never when the install folder is empty (it would match every path) or
// when this instance already is the temporary copy (compared as Windows
// compares paths), so that there is at most one relocation.
bool ShouldRelocate(const std::string& own_path, const std::string& install_dir,
                    const std::string& copy_path);

// What the file at the temporary copy's path holds, compared with the
// program's own file.
enum class CopyCheck {
  kSameBytes,   // exactly the program's own bytes
  kOtherBytes,  // anything else: another program, another version, a cut file
  kUnreadable,  // either file could not be opened or read (see the last error)
};

// Opens `copy_path` for reading, sharing it for reading only, so that no
// one can write, delete or rename it while `held` lives, and compares it
// with `own_path`.  `held` keeps the open file whatever the outcome.
CopyCheck HoldCopy(const std::string& own_path, const std::string& copy_path, ktl::unique_hfile* held);

// The whole run on the main thread.  `arguments` is the command line
// without the program's name, in the system code page.  Exceptions of the
// support library pass to the caller.
int RunUninstall(const char* arguments);

}  // namespace kivo
