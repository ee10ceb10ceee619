// Reading the restarter's argument text.  It is searched as raw text: never
// split into arguments, never converted.  The narrow text (system code
// page) gives the option and the id; the same text in UTF-16, as the system
// holds it, gives the parameters, where the narrow one has a "best fit"
// for each character that the code page lacks.  No <windows.h> here, so the
// parser also builds natively for fuzzing.
#pragma once

#include "support/text/text.h"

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

// The parameters of the UTF-16 argument text by the same rule: a pointer
// into `command_line` behind the run of blanks that follows the id text, or
// null when the rule finds none (no option, no blank after it or after the
// id text).  Null text has none.
const WideChar* RestartParameters(const WideChar* command_line);

}  // namespace kivo
