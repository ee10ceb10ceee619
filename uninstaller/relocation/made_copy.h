// What one relocation makes below the temporary folder, and the look that
// tells, through a handle, whether what it reaches is what was made.
#pragma once

#include <string>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {

// Its folder, held so that no one can rename or delete it, and its copy,
// once known to be the file written.
struct MadeCopy {
  std::wstring folder;
  std::wstring path;
  // The folder's final path, when the system tells it.
  std::wstring folder_final;
  ktl::unique_hfile folder_handle;
  ktl::unique_hfile file;
};

// Removes what is held of it, through the handles, never through a name
// that may lead elsewhere by then; the last error is kept.
void RemoveMade(MadeCopy* made);

// Whether what `handle` reaches is where it was meant to be: no reparse
// point at all, and, where the system tells both, at `meant` (a final
// path; empty: anywhere).  `final_path` is where it is, empty when the
// system cannot tell.  Only a look that fails, or shows something else, is
// refused; each is logged as what it is, `what` and `name` saying which.
bool IsWhatWasMade(HANDLE handle, const std::wstring& meant, const char* what, const std::wstring& name,
                   std::wstring* final_path);

}  // namespace kivo
