// Loads winmm and dwmapi, then prints the file of each, one line apiece
// (UTF-8; an empty line when it is not loaded).  The DLL search test runs
// it beside DLLs planted under those names.
//   system_library_probe support  the support library's ways: the log's
//                                 tick (winmm) and LoadSystemLibrary (dwmapi)
//   system_library_probe plain    LoadLibraryW by name, the default search
// It never restricts the process's search (RestrictDllSearch), which would
// protect a plain load too: the support library's loads must take System32
// on their own, as they must on a Windows 7 without SetDefaultDllDirectories.
// Exit code 0; 2 on a wrong argument; 3 when either DLL was loaded before
// the calls, which then prove nothing.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/process/dll_search.h"
#include "support/process/millisecond_tick.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace {

constexpr wchar_t kTickDll[] = L"winmm.dll";
constexpr wchar_t kOtherDll[] = L"dwmapi.dll";
constexpr DWORD kLongPath = 32768;

std::string LoadedFile(const wchar_t* name) {
  const HMODULE module = ::GetModuleHandleW(name);
  if (module == nullptr) return std::string();
  std::wstring path(kLongPath, L'\0');
  path.resize(::GetModuleFileNameW(module, &path[0], kLongPath));
  return Utf16ToUtf8(path);
}

}  // namespace

int main(int argc, char** argv) {
  const bool plain = argc == 2 && std::strcmp(argv[1], "plain") == 0;
  if (argc != 2 || (!plain && std::strcmp(argv[1], "support") != 0)) return 2;
  if (::GetModuleHandleW(kTickDll) != nullptr || ::GetModuleHandleW(kOtherDll) != nullptr) return 3;
  // Never freed: the lines below ask for them by name.
  if (plain) {
    ::LoadLibraryW(kTickDll);
    ::LoadLibraryW(kOtherDll);
  } else {
    kivo::MillisecondTick();
    kivo::LoadSystemLibrary(kOtherDll);
  }
  std::printf("%s\n%s\n", LoadedFile(kTickDll).c_str(), LoadedFile(kOtherDll).c_str());
  return 0;
}
