// DLLs come from System32 only: a DLL that exists only in the current
// folder is never loaded once the search is restricted, or through
// LoadSystemLibrary, and the log's tick and LoadSystemLibrary take a system
// DLL from System32 even when one of its name lies beside the program.
#include "support/process/dll_search.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "support/text/text.h"

namespace {

// A name that no system has, so that Wine looks for it as Windows does
// (its own builtin DLLs do not stand in for it).
constexpr wchar_t kPlantedName[] = L"kivo_planted_only.dll";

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

// Wine takes its own builtin DLL for a system DLL's name wherever a file of
// that name lies, so a test of where one comes from needs the names
// native-first (the test program's environment, tests/support/CMakeLists.txt):
// Wine then searches for them as Windows searches for a DLL that is not a
// known one, the program's folder first.  The probe (a program of its own,
// since the test program's folder is the build tree's) is copied into the
// scratch folder, beside DLLs planted as winmm.dll and dwmapi.dll, and
// started there, so the plants are in its folder and in its current one.
class PlantedSystemDllTest : public DllSearchTest {
 protected:
  void SetUp() override {
    DllSearchTest::SetUp();
    const std::wstring planted = kivo_test::BuildDir() + L"\\helpers\\planted.dll";
    for (const wchar_t* name : {L"winmm.dll", L"dwmapi.dll"}) {
      ASSERT_TRUE(::CopyFileW(planted.c_str(), (folder_.path() + L"\\" + name).c_str(), FALSE));
    }
    ASSERT_TRUE(::CopyFileW(kivo_test::HelperPath(L"system_library_probe").c_str(), probe_.c_str(), FALSE));
  }

  const std::wstring probe_ = folder_.path() + L"\\system_library_probe.exe";
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST_F(PlantedSystemDllTest, TheTickAndLoadSystemLibraryTakeSystem32WhereAPlainLoadTakesThePlant) {
  const struct {
    const char* label;
    const wchar_t* mode;
    bool from_system32;
  } cases[] = {
      // Without this row the test would pass on a Wine that ignores the
      // overrides, or with the plants where no search looks.
      {"LoadLibraryW by name", L"plain", false},
      {"the log's tick (winmm) and LoadSystemLibrary (dwmapi)", L"support", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const kivo_test::ProcessResult run = kivo_test::RunProcess(probe_, c.mode, folder_.path());
    ASSERT_TRUE(run.started && !run.timed_out);
    ASSERT_EQ(run.exit_code, 0u) << "3: a DLL was loaded before the calls";
    const std::vector<std::string> files = Lines(run.output);
    ASSERT_EQ(files.size(), 2u) << run.output;
    EXPECT_FALSE(files[0].empty()) << "the tick is not timeGetTime";
    EXPECT_FALSE(files[1].empty()) << "dwmapi.dll was not loaded";
    for (const std::string& file : files) {
      EXPECT_EQ(InFolder(Utf8ToUtf16(file), SystemFolder()), c.from_system32)
          << file << (c.from_system32 ? " is not System32's" : " is not the planted one");
    }
  }
}

}  // namespace
