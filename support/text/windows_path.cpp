#include "support/text/windows_path.h"

#include "support/text/text.h"
#include "support/win/win.h"

namespace kivo {
namespace {

// "C:\": the shortest path whose trailing backslash is part of it.
constexpr size_t kDriveRootLength = 3;

// Windows reads a run of backslashes inside a path as one; the first two
// units stay as they are, so that a network path keeps its "\\".
std::wstring CollapseBackslashes(const std::wstring& path) {
  std::wstring out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 1 && path[i] == L'\\' && out.back() == L'\\') continue;
    out += path[i];
  }
  return out;
}

}  // namespace

bool SameWindowsPath(const std::string& a, const std::string& b) {
  return SameWindowsPath(Utf8ToUtf16(a), Utf8ToUtf16(b));
}

bool SameWindowsPath(const std::wstring& a, const std::wstring& b) {
  const std::wstring wa = CollapseBackslashes(a);
  const std::wstring wb = CollapseBackslashes(b);
  return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::wstring JoinWindowsPath(const std::wstring& folder, const wchar_t* leaf) {
  return CollapseBackslashes(folder + leaf);
}

std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (path.size() > kDriveRootLength && path.back() == L'\\') path.pop_back();
  return path;
}

bool IsFullyQualifiedWindowsPath(const std::wstring& path) {
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') return true;
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return false;
  const wchar_t drive = path[0];
  return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
}

}  // namespace kivo
