// The restriction of a program's DLL search, made before any other object
// of the program.  Each program includes this in its process_objects.cpp,
// and nothing else does: a test program that links the support library
// keeps the default search.
#pragma once

#include "support/process/dll_search.h"

namespace kivo {

// RestrictDllSearch as an object.
struct DllSearchRestriction {
  DllSearchRestriction() noexcept { RestrictDllSearch(); }
};

// Priority 101, the first that a program may use, makes this before every
// object of the default priority in any file or library (the runtime's and
// Boost's too), whatever the link order: from here on no DLL comes from the
// program's folder or the current one, and the folders that the program's
// other objects resolve call the shell, which loads DLLs.  Like the stream
// initialiser of <iostream>, one per file that includes this.
// NOLINTNEXTLINE(bugprone-dynamic-static-initializers): one per including file, by design
static const DllSearchRestriction g_dll_search_restriction __attribute__((init_priority(101)));

}  // namespace kivo
