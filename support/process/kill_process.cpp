#include "support/process/kill_process.h"

#include <cwchar>
#include <stdexcept>
#include <string_view>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <psapi.h>
#include <tlhelp32.h>

namespace ktl {
namespace {

constexpr DWORD kKillAccess = PROCESS_TERMINATE | PROCESS_VM_READ | PROCESS_QUERY_INFORMATION;
constexpr UINT kExitCode = 0;
constexpr DWORD kEndWaitMs = 10000;
constexpr DWORD kModulePathSize = 1024;

// A buffer's text up to its NUL, or all of it when it has none.  Names are
// compared on their exact code units and length: Windows' case-insensitive
// rule is not wanted here, so that only the very program named is stopped.
std::wstring_view TextBeforeNul(const wchar_t* text, size_t capacity) {
  return std::wstring_view(text, ::wcsnlen(text, capacity));
}

bool ModulePathIs(HANDLE process, std::wstring_view full_path) {
  wchar_t module_path[kModulePathSize] = {};
  if (::GetModuleFileNameExW(process, nullptr, module_path, kModulePathSize) == 0) return false;
  return TextBeforeNul(module_path, kModulePathSize) == full_path;
}

void KillIfAtPath(DWORD process_id, std::wstring_view full_path) {
  const unique_handle process(::OpenProcess(kKillAccess, FALSE, process_id));
  if (!process || !ModulePathIs(process.get(), full_path)) return;
  ::TerminateProcess(process.get(), kExitCode);
  ::WaitForSingleObject(process.get(), kEndWaitMs);
}

}  // namespace

void kill_process(const std::wstring& full_path) {
  const size_t last_backslash = full_path.rfind(L'\\');
  if (last_backslash == std::wstring::npos) throw std::invalid_argument("ktl::kill_process");
  const std::wstring_view file_name = std::wstring_view(full_path).substr(last_backslash + 1);

  const unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (TextBeforeNul(entry.szExeFile, MAX_PATH) != file_name) continue;
    KillIfAtPath(entry.th32ProcessID, full_path);
  }
}

}  // namespace ktl
