// Neither program loads a DLL from the folders that other programs write
// to: the temporary folder (the uninstaller's copy runs there), the install
// folder (the restarter's home) and the folder it was started in.  Small
// DLLs that record their loads are planted there under the names of system
// DLLs that Windows does not protect as known DLLs.
//
// Wine prefers its own builtin DLLs; set native-first, these names are
// looked up as Windows looks up a DLL that is not a known one, the
// program's folder first, which is what a planted DLL relies on.  Left out:
// version.dll, which Wine's own user32 imports, and msimg32.dll, which
// Wine's comctl32 delay-loads, and whose delay loads ignore the process's
// DLL directories.  Only Wine's DLLs pull those in, whatever the program
// does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_installation.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/restarter_installation.h"
#include "common/uninstaller_driver.h"
#include "e2e/uninstall_fixture.h"
#include "support/text/text.h"

namespace kivo_test {
namespace {

// Planted as <name>.dll.  The test's environment sets them native-first
// (KIVO_NATIVE_FIRST in tests/e2e/CMakeLists.txt, in this order).
const wchar_t* const kPlantedNames[] = {
    L"winmm", L"uxtheme", L"dwmapi", L"propsys", L"profapi", L"cryptbase", L"userenv",
};

constexpr wchar_t kOverridesVariable[] = L"WINEDLLOVERRIDES";
constexpr wchar_t kRecordsVariable[] = L"KIVO_PLANTED_DLL_RECORDS";
constexpr DWORD kAppearTimeoutMs = 20000;

// The temporary folder without its trailing backslash.
std::wstring TempFolderItself() {
  std::wstring folder = TempFolder();
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

std::wstring ReadVariable(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
  return length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::wstring PlantedDllSource() { return BuildDir() + L"\\helpers\\planted.dll"; }

// Plants the DLLs in `folders` and tells them, through the environment that
// every process started from here inherits, where to record their loads;
// undoes both when it goes.
class PlantedDlls {
 public:
  explicit PlantedDlls(const std::vector<std::wstring>& folders) {
    for (const std::wstring& folder : folders) {
      for (const wchar_t* name : kPlantedNames) {
        const std::wstring path = folder + L"\\" + name + L".dll";
        if (!::CopyFileW(PlantedDllSource().c_str(), path.c_str(), FALSE)) {
          error_ += L" could not plant " + path;
        }
        planted_.push_back(path);
      }
    }
    std::wstring native_first;
    for (const wchar_t* name : kPlantedNames) {
      native_first += (native_first.empty() ? L"" : L",") + std::wstring(name);
    }
    native_first += L"=n,b";
    if (ReadVariable(kOverridesVariable).find(native_first) == std::wstring::npos) {
      error_ += L" the environment does not set " + native_first;
    }
    ::SetEnvironmentVariableW(kRecordsVariable, records_.path().c_str());
  }

  ~PlantedDlls() {
    ::SetEnvironmentVariableW(kRecordsVariable, nullptr);
    // A process that has one loaded may still be ending.
    for (const std::wstring& path : planted_) {
      WaitUntil([&] { return ::DeleteFileW(path.c_str()) || !PathExists(path); }, 10000);
    }
  }

  PlantedDlls(const PlantedDlls&) = delete;
  PlantedDlls& operator=(const PlantedDlls&) = delete;

  bool ready() const { return error_.empty(); }
  const std::wstring& error() const { return error_; }

  // "<program> loaded <dll>" for every planted DLL that a process of one of
  // `programs` (file names) loaded.
  std::vector<std::string> LoadsBy(const std::vector<std::wstring>& programs) const {
    std::vector<std::string> loads;
    ForEachEntry(records_.path(), L"*.txt", [&](const WIN32_FIND_DATAW& found) {
      const std::string record = ReadFileBytes(records_.path() + L"\\" + found.cFileName);
      const size_t host_end = record.find('\n');
      const size_t dll_end = record.find('\n', host_end + 1);
      if (dll_end == std::string::npos) return;
      const std::string host = record.substr(0, host_end);
      const std::string dll = record.substr(host_end + 1, dll_end - host_end - 1);
      for (const std::wstring& program : programs) {
        if (_wcsicmp(FileName(Utf8ToUtf16(host)).c_str(), program.c_str()) == 0) {
          loads.push_back(host + " loaded " + dll);
        }
      }
    });
    return loads;
  }

 private:
  ScopedTempDir records_{L"records"};
  std::vector<std::wstring> planted_;
  std::wstring error_;
};

// Both instances of the uninstaller, and the restarter.
std::vector<std::wstring> OurPrograms() { return {L"kivoUninstall.exe", L"kivoRestarter.exe"}; }

using PlantedDllTest = UninstallTest;

// Without this the test would pass on a Wine that ignores the overrides.
TEST_F(PlantedDllTest, APlainLoadFromTheProgramsFolderTakesThePlantedOne) {
  ScopedTempDir folder(L"plain");
  const std::wstring loader = folder.path() + L"\\dll_loader.exe";
  ASSERT_TRUE(::CopyFileW(HelperPath(L"dll_loader").c_str(), loader.c_str(), FALSE));
  PlantedDlls planted({folder.path()});
  ASSERT_TRUE(planted.ready()) << Utf16ToUtf8(planted.error());

  const ProcessResult run = RunProcess(loader, L"winmm.dll", folder.path());

  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(planted.LoadsBy({L"dll_loader.exe"}).size(), 1u);
}

TEST_F(PlantedDllTest, TheUninstallerLoadsNoneAcrossAWholeRelocatedRun) {
  ASSERT_TRUE(Install());
  RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
  options.answers = {IDYES, IDOK};
  PlantedDlls planted({TempFolderItself(), install().install_dir(), install().bin_dir()});
  ASSERT_TRUE(planted.ready()) << Utf16ToUtf8(planted.error());

  const RunResult run = RunUninstaller(options);

  ASSERT_TRUE(run.started && !run.timed_out);
  EXPECT_EQ(run.exit_code, 0u) << run.log;
  EXPECT_EQ(run.Summaries(), (std::vector<std::wstring>{kConfirmBox, kAllFoundBox}));
  ASSERT_FALSE(run.dialogs.empty());
  EXPECT_NE(run.dialogs[0].process_id, run.process_id) << "the temporary copy asks";
  EXPECT_EQ(planted.LoadsBy(OurPrograms()), std::vector<std::string>{});
}

// The restarter runs from the install folder, as a client's installation
// holds it.
TEST_F(PlantedDllTest, TheRestarterLoadsNoneWhileItWaitsAndStartsTheClient) {
  const RestarterInstallation installation;
  ASSERT_TRUE(installation.ready()) << Utf16ToUtf8(installation.error());
  const std::wstring restarter = installation.PlaceRestarter(installation.install_dir());
  ASSERT_FALSE(restarter.empty());
  const ChildProcess crashed = StartCrashedClient(kShortLifeMs);
  ASSERT_TRUE(crashed);
  PlantedDlls planted({TempFolderItself(), installation.install_dir(), installation.start_dir()});
  ASSERT_TRUE(planted.ready()) << Utf16ToUtf8(planted.error());

  const std::wstring args = L"-crashedpid " + std::to_wstring(crashed.pid());
  const ProcessResult run = RunProcess(restarter, args, installation.start_dir());

  ASSERT_TRUE(run.started && !run.timed_out);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_FALSE(crashed.Running()) << "the restarter did not wait for the crashed process";
  EXPECT_TRUE(WaitUntil([&] { return !ReadClientStarts(installation.install_dir()).empty(); }, kAppearTimeoutMs))
      << "the client was not started";
  EXPECT_EQ(planted.LoadsBy(OurPrograms()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kivo_test
