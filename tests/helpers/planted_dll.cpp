// Stands in for a DLL that another program dropped beside ours: copied
// under the name of a system DLL, it records each load into the folder that
// KIVO_PLANTED_DLL_RECORDS names, one file per load, named for the process
// and the DLL's own path, holding
//   <the loading program's path>\n<the DLL's own path>\n   (UTF-8)
// It exports timeGetTime, so that a program that imports it from winmm
// still runs to its end and the test sees the whole run.
#include "support/text/text.h"
#include "support/win/win.h"

#include <string>

namespace {

constexpr wchar_t kRecordFolderVariable[] = L"KIVO_PLANTED_DLL_RECORDS";
constexpr DWORD kLongPath = 32768;

std::wstring ModulePath(HMODULE module) {
  std::wstring path(kLongPath, L'\0');
  path.resize(::GetModuleFileNameW(module, &path[0], kLongPath));
  return path;
}

// Only kernel32 here: DllMain runs under the loader lock.
void RecordLoad(HMODULE self) {
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(kRecordFolderVariable, folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const std::wstring own = ModulePath(self);
  std::wstring name = std::to_wstring(::GetCurrentProcessId()) + L"_";
  for (wchar_t c : own) name += (c == L'\\' || c == L':' || c == L'/') ? L'_' : c;
  const std::wstring record = std::wstring(L"\\\\?\\") + folder + L"\\" + name + L".txt";
  HANDLE file = ::CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = Utf16ToUtf8(ModulePath(nullptr)) + "\n" + Utf16ToUtf8(own) + "\n";
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI timeGetTime() { return ::GetTickCount(); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) RecordLoad(instance);
  return TRUE;
}
