// Which file an open handle reaches, told apart from a file that merely
// took its name since: the volume and the file's index on it.
#pragma once

#include "support/win/win.h"

namespace kivo {

// Its volume and index, and how many names it has.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  DWORD names = 0;
  bool SameFile(const FileIdentity& other) const {
    return volume == other.volume && index_high == other.index_high && index_low == other.index_low;
  }
};

// False with the cause in the last error.
bool IdentifyFile(HANDLE file, FileIdentity* identity);

}  // namespace kivo
