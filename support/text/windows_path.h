// Comparing and joining paths the way Windows reads them.
#pragma once

#include <string>

namespace kivo {

// Whether two UTF-8 paths name the same file as Windows reads them: letter
// case and doubled backslashes aside.
bool SameWindowsPath(const std::string& a, const std::string& b);
bool SameWindowsPath(const std::wstring& a, const std::wstring& b);

// `folder` followed by `leaf` (which brings its own leading backslash), with
// every run of backslashes after the first two units written as one, the
// way Windows reads it: a folder that ends in a backslash gives no doubled
// one, which CreateProcessW would refuse.
std::wstring JoinWindowsPath(const std::wstring& folder, const wchar_t* leaf);

// A folder's path without trailing backslashes, but a drive's root as "C:\".
std::wstring WithoutTrailingBackslash(std::wstring path);

// Whether `path` names the same file whatever the current folder and drive:
// a drive letter with its backslash ("C:\...") or a network or device path
// ("\\..."), not "C:x", "\x" or "x".
bool IsFullyQualifiedWindowsPath(const std::wstring& path);

}  // namespace kivo
