// Wide literals as UTF-16 units, for the tests that are built for Windows
// and natively alike (tests/native).
#pragma once

#include <string>

#include "support/text/text.h"

namespace kivo_test {

// The literal's units as kivo::WideString holds them.  A literal that goes
// through here spells each UTF-16 unit on its own (a surrogate pair as two
// escapes), so it means the same units where wchar_t is wider than one unit.
inline kivo::WideString Units(const std::wstring& text) { return kivo::WideString(text.begin(), text.end()); }

}  // namespace kivo_test
