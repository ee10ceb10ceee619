// The system's own words for an error code, the one way this code asks for
// them.
#pragma once

#include <cstddef>

#include "support/win/win.h"

namespace kivo {

// The system's text for `error`, in the user's language, without the blanks
// and line break it ends with, into `buffer` of `units` characters (NUL
// included), cut to fit; returns its length, 0 when the system has no text.
// Inserts ("%1") stay as they are: no arguments are read for them.  The
// system's own buffer is the only memory taken, so that a line about
// memory that ran out can still say why.
size_t SystemErrorText(DWORD error, wchar_t* buffer, size_t units);

}  // namespace kivo
