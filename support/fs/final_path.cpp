#include "support/fs/final_path.h"

#include "support/text/windows_path.h"
#include "support/win/grow_to_fit.h"

namespace kivo {
namespace {

constexpr DWORD kFinalPathFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
constexpr DWORD kDevicePathFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_NT;
// Enough for most paths at once; a longer one is asked for again in its size.
constexpr DWORD kFirstTryUnits = 2 * MAX_PATH;
constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";

std::wstring PathOfHandle(HANDLE handle, DWORD flags) {
  std::wstring path;
  ktl::GrowToFit(
      &path, [&](wchar_t* buffer, DWORD units) { return ::GetFinalPathNameByHandleW(handle, buffer, units, flags); },
      kFirstTryUnits);
  return path;
}

}  // namespace

ktl::unique_hfile OpenNameItself(const std::wstring& path, DWORD access, DWORD share) {
  return ktl::unique_hfile(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::wstring FinalPathOf(HANDLE handle) { return PathOfHandle(handle, kFinalPathFlags); }

std::wstring DevicePathOf(HANDLE handle) { return PathOfHandle(handle, kDevicePathFlags); }

std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.rfind(kLongUncPrefix, 0) == 0) return L"\\" + path.substr(wcslen(kLongUncPrefix) - 1);
  if (path.rfind(kLongPrefix, 0) == 0) return path.substr(wcslen(kLongPrefix));
  return path;
}

std::wstring PlainFinalPathOf(HANDLE handle) { return WithoutTrailingBackslash(WithoutLongPrefix(FinalPathOf(handle))); }

}  // namespace kivo
