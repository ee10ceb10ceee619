#include "support/win/proc_address.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <winternl.h>

namespace {

// The type comes from the declaration: a call with the wrong arguments, or
// a pointer of another type, does not compile.
using SetDefaultDllDirectoriesType = decltype(KTL_GET_PROC_ADDRESS(nullptr, SetDefaultDllDirectories));
static_assert(std::is_same_v<SetDefaultDllDirectoriesType, BOOL(WINAPI*)(DWORD)>);
static_assert(std::is_invocable_r_v<BOOL, SetDefaultDllDirectoriesType, DWORD>);
static_assert(!std::is_invocable_v<SetDefaultDllDirectoriesType, const wchar_t*>);
static_assert(!std::is_invocable_v<SetDefaultDllDirectoriesType>);
static_assert(!std::is_convertible_v<SetDefaultDllDirectoriesType, BOOL(WINAPI*)(HANDLE)>);
using NtQueryType = decltype(KTL_GET_PROC_ADDRESS(nullptr, NtQueryInformationProcess));
static_assert(std::is_same_v<NtQueryType, NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG)>);

TEST(ProcAddressTest, FindsWhatTheModuleExportsAndNothingElse) {
  constexpr DWORD kCallersError = ERROR_FILE_NOT_FOUND;
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  const struct {
    const char* label;
    HMODULE module;
    const char* name;
    bool found;
    DWORD error;  // the last error after the look-up
  } cases[] = {
      {"an export", kernel32, "GetTickCount", true, kCallersError},
      {"a name not exported", kernel32, "KivoNoSuchExport", false, ERROR_PROC_NOT_FOUND},
      {"no module: nothing is asked", nullptr, "GetTickCount", false, kCallersError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::SetLastError(kCallersError);
    const auto tick = ktl::GetProcAddressAs<decltype(&::GetTickCount)>(c.module, c.name);
    EXPECT_EQ(tick != nullptr, c.found);
    EXPECT_EQ(::GetLastError(), c.error);
  }
}

TEST(ProcAddressTest, TheFunctionFoundIsTheOneTheImportCalls) {
  const auto tick = KTL_GET_PROC_ADDRESS(::GetModuleHandleW(L"kernel32.dll"), GetTickCount);
  EXPECT_EQ(tick, &::GetTickCount);
}

}  // namespace
