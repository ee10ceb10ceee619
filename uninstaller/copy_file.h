// The temporary copy as a file: written whole, identified through its
// handle, and held, once it is known to be the file written with exactly the
// program's bytes, so that no one else can change it before it starts.
#pragma once

#include <string>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {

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
// exactly `program`.  `held` keeps the open file whatever the outcome.  A
// sharing violation or a denied access, as from a scanner that holds a new
// file for a moment, is tried again for at most kHoldRetryMs in all.
CopyCheck HoldCopy(const std::string& copy_path, const FileIdentity& written, const std::string& program,
                   ktl::unique_hfile* held);
inline constexpr unsigned kHoldTries = 10;
inline constexpr unsigned kHoldRetryMs = 1830;  // the pauses between the tries, together

// The whole file behind `file`, from where it stands, and `bytes` written
// to it; false with the cause in the last error.  A file far bigger than
// any program of ours is not read (ERROR_FILE_TOO_LARGE).
bool ReadWholeFile(HANDLE file, std::string* bytes);
bool WriteWholeFile(HANDLE file, const std::string& bytes);

// Deleted when the last handle goes; for a folder, only if it is empty.
void MarkForDeletion(HANDLE handle);

}  // namespace kivo
