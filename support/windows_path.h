// Comparing paths the way Windows reads them.
#pragma once

#include <string>

namespace kivo {

// Whether two UTF-8 paths name the same file as Windows reads them: letter
// case and doubled backslashes aside.
bool SameWindowsPath(const std::string& a, const std::string& b);
bool SameWindowsPath(const std::wstring& a, const std::wstring& b);

}  // namespace kivo
