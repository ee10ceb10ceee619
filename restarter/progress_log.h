// The restarter's progress file, "restart_log.txt" in the current folder,
// written in text mode (each "\n" becomes CR LF) and shared for reading and
// writing while it is open.
#pragma once

#include "support/win/unique_handle.h"

namespace kivo {

class ProgressLog {
 public:
  // Opens the file, or creates it, and empties it, but only as a file of its
  // own: a name that is a link (to a file or to nothing) or a second name of
  // a file is left as it is, and so is what it points to.  Such a name, or a
  // file that cannot be opened, gets one log line, and every line written
  // is dropped: restarting the client matters more than the note about it.
  ProgressLog();

  // A line that cannot be written (a full disk) gets a log line, and the
  // run goes on.
  void Write(const char* line);
  // So that what was written is on disk while the wait lasts; logs when it
  // is not.
  void Flush();

 private:
  ktl::unique_file file_;
};

}  // namespace kivo
