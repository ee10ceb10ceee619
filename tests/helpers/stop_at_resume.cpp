// stop_at_resume.dll: loaded into a program before its entry point
// (common/preload.h), it points the program's import of ResumeThread at a
// function that ends the whole process at once, with kStoppedAtResume, as a
// kill from outside would end it: the program never gets past the moment
// between a suspended start and its resume.
#include <cstdint>
#include <cstring>

#include "support/win/win.h"

namespace {

constexpr UINT kStoppedAtResume = 77;

DWORD WINAPI EndInstead(HANDLE) {
  ::TerminateProcess(::GetCurrentProcess(), kStoppedAtResume);
  return static_cast<DWORD>(-1);
}

template <typename T>
T* At(uintptr_t base, DWORD offset) {
  return reinterpret_cast<T*>(base + offset);  // NOLINT(performance-no-int-to-ptr): a place in the image
}

void PointResumeThreadAway() {
  const auto base = reinterpret_cast<uintptr_t>(::GetModuleHandleW(nullptr));
  const auto* dos = At<IMAGE_DOS_HEADER>(base, 0);
  const auto* nt = At<IMAGE_NT_HEADERS32>(base, dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress); entry->Name != 0; ++entry) {
    auto* names = At<IMAGE_THUNK_DATA32>(base, entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk);
    auto* slots = At<IMAGE_THUNK_DATA32>(base, entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      const auto* name = At<IMAGE_IMPORT_BY_NAME>(base, names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(name->Name), "ResumeThread") != 0) continue;
      DWORD old = 0;
      ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
      slots->u1.Function = reinterpret_cast<uintptr_t>(&EndInstead);
      ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
    }
  }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) PointResumeThreadAway();
  return TRUE;
}
