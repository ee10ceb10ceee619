// The relocation: an instance started from the client's install folder
// hands the work to a copy of itself in a new folder of its own below the
// temporary folder, and starts only that copy.  Nothing is written through
// a name that was there before, and what starts is checked, in the new
// process's memory, to be the program itself before it runs.
#pragma once

#include <cstdint>
#include <string>

#include "support/unique_handle.h"
#include "support/win.h"

namespace kivo {

// A copy lives at <temporary folder>\kivoUninstall-<16 hex digits>\kivoUninstall.exe,
// the digits drawn from the system's random source for each relocation.
inline constexpr char kCopyFolderPrefix[] = "kivoUninstall-";
inline constexpr size_t kCopyFolderDigits = 16;
inline constexpr char kCopyFileName[] = "kivoUninstall.exe";

// The folder of a copy named by `random`, below `temp_dir` (with or without
// its trailing backslash; one backslash between them).
std::string CopyFolderPath(const std::string& temp_dir, uint64_t random);

// Whether `path` names a copy below `temp_dir`, compared as Windows
// compares paths: the copy's file in a folder of the copies' form.
bool IsTemporaryCopy(const std::string& path, const std::string& temp_dir);

// Whether this instance must hand the work to a copy: its own path holds
// the install folder as a byte-wise substring.  Never when the install
// folder is empty (it would match every path) or when this instance is a
// copy, so that there is at most one relocation.
bool ShouldRelocate(const std::string& own_path, const std::string& install_dir, const std::string& temp_dir);

// Which file a handle reaches: its volume and index, and how many names it has.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  DWORD names = 0;
  bool SameFile(const FileIdentity& other) const {
    return volume == other.volume && index_high == other.index_high && index_low == other.index_low;
  }
};
bool IdentifyFile(HANDLE file, FileIdentity* identity);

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
// exactly `program`.  `held` keeps the open file whatever the outcome.
CopyCheck HoldCopy(const std::string& copy_path, const FileIdentity& written, const std::string& program,
                   ktl::unique_hfile* held);

// Makes the copy of `own_path` in a new folder below `temp_dir`, starts it
// with exactly `arguments` (the argument string in the system code page)
// and the temporary folder as its working folder, and schedules the copy
// and its folder for deletion at the next restart.  The running copy's
// process; null when no copy runs, with the reason logged ("Temporary copy
// not started, ...") and what was made removed again.
ktl::unique_handle StartTemporaryCopy(const std::string& own_path, const char* temp_dir, const char* arguments);

}  // namespace kivo
