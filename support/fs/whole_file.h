// A file's whole contents through its open handle, read or written in as
// many calls as the system needs.
#pragma once

#include <string>

#include "support/win/win.h"

namespace kivo {

// The whole file behind `file`, from where it stands; false with the cause
// in the last error.  A file over `max_size` bytes is not read into memory
// (ERROR_FILE_TOO_LARGE).
bool ReadWholeFile(HANDLE file, LONGLONG max_size, std::string* bytes);

// `bytes` written to `file` from where it stands; false with the cause in
// the last error.
bool WriteWholeFile(HANDLE file, const std::string& bytes);

}  // namespace kivo
