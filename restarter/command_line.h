// Reading the restarter's argument text.  It is searched as raw bytes in the
// system code page: never split into arguments, never converted.  No
// <windows.h> here, so the parser also builds natively for fuzzing.
#pragma once

namespace kivo {

struct RestartCommandLine {
  // "-crashedpid" occurs somewhere in the text (case-sensitive, also inside
  // a longer word).  Without it nothing else is read.
  bool option_found = false;
  // A blank (0x20) follows the option somewhere, so an id text was reached
  // and the process with `crashed_pid` is to be opened.
  bool id_reached = false;
  // The id text read like atol: leading white space, an optional sign,
  // decimal digits up to the first other character, 0 when there are none.
  // Out of range values stop at LONG_MAX or LONG_MIN.
  long crashed_pid = 0;
  // Points into the caller's text, behind the run of blanks that follows the
  // id text: possibly an empty text.  Null when no blank follows the id text.
  const char* parameters = nullptr;
};

// `command_line` may be null, which counts as a text without the option.
RestartCommandLine ParseRestartCommandLine(const char* command_line);

}  // namespace kivo
