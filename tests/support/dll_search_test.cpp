// DLLs come from System32 only: a DLL that exists only in the current
// folder is never loaded once the search is restricted, or through
// LoadSystemLibrary, and the log's tick takes winmm from System32.
#include "support/dll_search.h"

#include <string>

#include <gtest/gtest.h>

#include "support/millisecond_tick.h"
#include "common/files.h"
#include "common/paths.h"

namespace {

// A name that no system has, so that Wine looks for it as Windows does
// (its own builtin DLLs do not stand in for it).
constexpr wchar_t kPlantedName[] = L"kivo_planted_only.dll";

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  ::GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

bool InFolder(const std::wstring& path, const std::wstring& folder) {
  const std::wstring parent = path.substr(0, path.find_last_of(L'\\'));
  return ::CompareStringOrdinal(parent.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The planted DLL in a scratch folder that is the current folder.
class DllSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::CopyFileW((kivo_test::BuildDir() + L"\\helpers\\planted.dll").c_str(),
                            (folder_.path() + L"\\" + kPlantedName).c_str(), FALSE));
    ASSERT_TRUE(::SetCurrentDirectoryW(folder_.path().c_str()));
  }
  void TearDown() override { ::SetCurrentDirectoryW(SystemFolder().c_str()); }

  kivo_test::ScopedTempDir folder_{L"dll_search"};
};

TEST_F(DllSearchTest, ADllOnlyInTheCurrentFolderIsNeverLoaded) {
  // Without the restriction the default search finds it: the fixture works.
  HMODULE plain = ::LoadLibraryW(kPlantedName);
  ASSERT_NE(plain, nullptr);
  ::FreeLibrary(plain);

  EXPECT_EQ(kivo::LoadSystemLibrary(kPlantedName), nullptr);
  kivo::RestrictDllSearch();
  EXPECT_EQ(::LoadLibraryW(kPlantedName), nullptr);
}

TEST_F(DllSearchTest, SystemLibrariesAndTheTickComeFromSystem32) {
  // Nothing in the test program loads these before: the calls below do.
  ASSERT_EQ(::GetModuleHandleW(L"winmm.dll"), nullptr);
  ASSERT_EQ(::GetModuleHandleW(L"dwmapi.dll"), nullptr);
  kivo::MillisecondTick();
  const HMODULE winmm = ::GetModuleHandleW(L"winmm.dll");
  ASSERT_NE(winmm, nullptr) << "the tick is not timeGetTime";
  EXPECT_TRUE(InFolder(ModulePath(winmm), SystemFolder())) << kivo_test::WideToUtf8(ModulePath(winmm));

  const HMODULE dwmapi = kivo::LoadSystemLibrary(L"dwmapi.dll");
  ASSERT_NE(dwmapi, nullptr);
  EXPECT_TRUE(InFolder(ModulePath(dwmapi), SystemFolder())) << kivo_test::WideToUtf8(ModulePath(dwmapi));
}

}  // namespace
