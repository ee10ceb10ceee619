// The start of the temporary copy: by its path, suspended, in a job that
// kills it should this instance end before it resumes it, and resumed only
// once its image, read from the new process's memory, is the program.
#pragma once

#include <string>
#include <vector>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {

struct CopyLaunch {
  std::wstring path;          // the held copy
  std::wstring command_line;  // its quoted path, a blank and the argument string as given
  std::wstring directory;     // its working folder
  // The one handle the copy inherits, and the environment block it gets
  // (UTF-16, as CREATE_UNICODE_ENVIRONMENT takes it); null: it inherits
  // nothing and gets this process's environment.
  HANDLE inherited = nullptr;
  std::vector<wchar_t> environment;
};

struct CopyProcess {
  ktl::unique_handle process;  // null: no copy runs (the reason logged)
  // Set only when the copy runs but its job could not let it go: the copy
  // then ends with this instance, which must outlive it.
  ktl::unique_handle job;
};

// Starts `launch` suspended, with nothing inherited but `launch.inherited`,
// and resumes it only when it runs `program`; otherwise it is stopped
// before its first instruction.  Its job kills it when the last handle to
// the job goes, so that this instance, killed or failing before the resume,
// leaves no suspended copy holding its folder; the resume comes first and
// the job's limit is cleared after it, so that no moment leaves a copy
// suspended and free of the job.
CopyProcess StartCopyProcess(const CopyLaunch& launch, const std::string& program);

}  // namespace kivo
