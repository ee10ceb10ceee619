// The system's random source, for names no one can foresee.
#pragma once

#include <cstdint>

namespace kivo {

// Eight bytes from RtlGenRandom; false when the system gives none.  It is
// found at run time: advapi32 forwards it to cryptbase.dll, which is no
// known DLL, so it is asked for only once the program has limited its DLL
// search (dll_search_restriction.h), and comes only from System32.
bool DrawSystemRandom(uint64_t* random);

}  // namespace kivo
