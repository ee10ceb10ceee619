// The temporary copy as a file: written whole as a new file, checked
// through its handle, and held, once it is known to be the file written
// with exactly the program's bytes, so that no one else can change it
// before it starts.
#pragma once

#include <string>

#include "support/fs/file_identity.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"
#include "uninstaller/relocation/made_copy.h"

namespace kivo {

// Far above the program's size (about 1 MB): a bigger file is not ours,
// and is not read into memory.
inline constexpr LONGLONG kMaxProgramFileSize = 64LL * 1024 * 1024;

// What the file at the copy's path is.
enum class CopyCheck {
  kSameBytes,   // the file written, with one name, holding exactly the program
  kOtherFile,   // another file, or the file written with a second name
  kOtherBytes,  // the file written, holding anything else
  kUnreadable,  // it could not be opened or read (see the last error)
};

// Opens `copy_path` for reading and deleting, without following a link at
// its end, shared for reading only, so that no one else can write, delete
// or rename it while `held` lives, and checks that it is `written` holding
// exactly `program`.  `held` keeps the open file whatever the outcome.  A
// sharing violation or a denied access, as from a scanner that holds a new
// file for a moment, is tried again for at most kHoldRetryMs in all.
CopyCheck HoldCopy(const std::string& copy_path, const FileIdentity& written, const std::string& program,
                   ktl::unique_hfile* held);
inline constexpr unsigned kHoldTries = 10;
inline constexpr unsigned kHoldRetryMs = 1830;  // the pauses between the tries, together

// Writes `program` as the copy in `made`'s folder, never through a name
// that exists, and checks through the handle that it is where it was meant
// to be, with one name; `written` is the file written.  The writer is
// closed at the end: Windows starts no program that is open for writing.
bool WriteCopy(const std::string& program, MadeCopy* made, FileIdentity* written);

// Holds the copy again (HoldCopy) once the writer is closed, as `made`'s
// file when it is the file written.  False, with the reason logged, for
// anything else than the file written with exactly `program`; the file
// written is then removed, when it can still be told from any other.
bool HoldWrittenCopy(const std::string& program, const FileIdentity& written, MadeCopy* made);

}  // namespace kivo
