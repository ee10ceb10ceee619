#include "support/process/dll_search.h"

#include <string>

#include "support/win/proc_address.h"

namespace {

std::wstring SystemFolderPath(const wchar_t* file_name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(folder, length) + L"\\" + file_name;
}

}  // namespace

void kivo::RestrictDllSearch() noexcept {
  // Taken at run time: kernel32 exports it only from Windows 8 on, or on
  // Windows 7 with KB2533623, and an import of it would stop the program
  // from starting without them.
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  const auto set_default_dll_directories = KTL_GET_PROC_ADDRESS(kernel32, SetDefaultDllDirectories);
  if (set_default_dll_directories) set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  ::SetDllDirectoryW(L"");
}

HMODULE kivo::LoadSystemLibrary(const wchar_t* file_name) noexcept {
  HMODULE module = ::LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module != nullptr || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // The loader predates the search flags.  A full path names the file
  // itself, and the altered search starts its imports in the DLL's own
  // folder, System32, not in the program's.
  const std::wstring path = SystemFolderPath(file_name);
  if (path.empty()) return nullptr;
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
