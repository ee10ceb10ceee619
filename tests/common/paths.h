// Where things are: the build tree and its programs as Wine sees them, the
// temporary folder, and names for scratch files.
#pragma once

#include <string>

namespace kivo_test {

// "/a/b" of the Linux side as Wine's "Z:\a\b".
std::wstring ToWindowsPath(const std::string& unix_path);
// The build tree, e.g. Z:\work\main\build.
std::wstring BuildDir();
// A program of tests/helpers, e.g. HelperPath(kStandInClient).
std::wstring HelperPath(const std::wstring& name);
// The one stand-in for the client program, with its modes
// (tests/helpers/stand_in_client_gui.cpp).
inline constexpr wchar_t kStandInClient[] = L"stand_in_client";
// A shipped program in dist/, e.g. DistPath(L"kivoRestarter.exe").
std::wstring DistPath(const std::wstring& file_name);

// The system's temporary folder, with its trailing backslash.
std::wstring TempFolder();
// "kivo_<tag>_<process id>_<n>": a name that no other call, in this process
// or another of the same prefix, gives.  Each test case has a prefix of its
// own, where process ids start again: outside the prefix (the build tree) a
// name must be claimed, for instance by creating a folder of that name.
std::wstring ScratchName(const std::wstring& tag);

}  // namespace kivo_test
