// The program's argument string in UTF-16, as the system holds it: the
// command line without the program's own name and the white space after
// it.  The narrow argument string of WinMain is the same text after the
// system's conversion to its code page, which changes ("best fit") or drops
// what the code page lacks; text that is handed on, or names a file, is
// taken from here instead.  No <windows.h> for the rule itself, so that it
// also builds natively.
#pragma once

#include "support/text/text.h"

namespace kivo {

// `command_line` without the program's name and the white space after it,
// by the rule the runtime's start-up code applies to make WinMain's
// argument string: the name runs up to the first unit at or below a blank
// (0x20) outside double quotes, and every unit at or below a blank after it
// is skipped.
WideString ArgumentStringOf(const WideString& command_line);

}  // namespace kivo

#ifdef _WIN32
namespace kivo {

// ArgumentStringOf the process's GetCommandLineW.
std::wstring WideArgumentString();

}  // namespace kivo
#endif
