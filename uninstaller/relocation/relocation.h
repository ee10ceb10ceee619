// The relocation: an instance started from the client's install folder
// hands the work to a copy of itself in a new folder of its own below the
// temporary folder, and starts only that copy.  Nothing is written through
// a name that was there before, and what starts is checked, in the new
// process's memory, to be the program itself before it runs.
#pragma once

#include <memory>
#include <string>

#include "support/win/unique_handle.h"
#include "uninstaller/relocation/outcome_channel.h"
#include "uninstaller/relocation/own_file.h"

namespace kivo {

// Whether this instance must hand the work to a copy: its own path holds
// the install folder as a byte-wise substring.  Never when the install
// folder is empty (it would match every path) or when this instance is a
// copy, so that there is at most one relocation.
bool ShouldRelocate(const std::string& own_path, const std::string& install_dir, const std::string& temp_dir);

// ShouldRelocate, with the copies also recognised below the temporary
// folder as it really is (a copy is started there, by that path).
bool MustRelocate(const std::string& own_path, const std::string& install_dir, const char* temp_dir);

// How the copy is started.
struct CopyStart {
  std::wstring arguments;  // the argument string as the system holds it, handed on unchanged
  // With -wait: the copy reports its outcome through a channel, and this
  // instance's own file leaves the install folder for the copy's folder
  // while it waits.
  bool wait = false;
};

// A copy that runs.
struct StartedCopy {
  ktl::unique_handle process;
  ktl::unique_handle job;  // set when the copy ends with this instance (see verified_start/suspended_start.h)
  std::unique_ptr<OutcomeChannel> channel;  // with -wait
  OwnFile own_file;        // this instance's own file (with -wait)
  explicit operator bool() const { return static_cast<bool>(process); }
};

// Makes the copy of `own_path` in a new folder below the temporary folder
// (resolved through a handle: short names spelt out, links followed; as
// given where the system cannot tell where it really is), starts it with
// exactly `start.arguments` and the temporary folder as its working folder,
// and schedules the copy and its folder for deletion at the next restart.
// Nothing runs, with the reason logged ("Temporary copy not started, ...")
// and what was made removed again through its handles, when no copy can be
// made, held, matched or started.
StartedCopy StartTemporaryCopy(const std::string& own_path, const char* temp_dir, const CopyStart& start);

}  // namespace kivo
