// Which "kivo.exe" the restarter starts: only the install folder's, by its
// full path, whatever else a search for the bare name would find first.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_footprint.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "restarter_fixture.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace kivo_restarter_test {
namespace {

using kivo_test::DistPath;
using kivo_test::ProcessResult;
using kivo_test::ScopedTempDir;

std::wstring WindowsFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetWindowsDirectoryW(path, MAX_PATH);
  return path;
}

// What a 32-bit program sees as its system folder (on a 64-bit system the
// file system sends it on to SysWOW64), which is where a 32-bit program's
// search looks.
std::wstring SystemFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetSystemDirectoryW(path, MAX_PATH);
  return path;
}

// Puts `folder` first on this process's PATH, which the restarter inherits,
// and puts the old PATH back when it goes.
class FolderFirstOnPath {
 public:
  explicit FolderFirstOnPath(const std::wstring& folder) {
    std::vector<wchar_t> old(32767);
    const DWORD length = ::GetEnvironmentVariableW(kPath, old.data(), static_cast<DWORD>(old.size()));
    old_.assign(old.data(), length < old.size() ? length : 0);
    ::SetEnvironmentVariableW(kPath, (folder + L";" + old_).c_str());
  }
  ~FolderFirstOnPath() { ::SetEnvironmentVariableW(kPath, old_.c_str()); }
  FolderFirstOnPath(const FolderFirstOnPath&) = delete;
  FolderFirstOnPath& operator=(const FolderFirstOnPath&) = delete;

 private:
  static constexpr wchar_t kPath[] = L"PATH";
  std::wstring old_;
};

enum class Place { kWindowsFolder, kSystemFolder, kPathFolder, kRestarterFolder, kStartFolder };

const struct {
  const char* label;
  Place place;
} kPlaces[] = {
    {"the Windows folder", Place::kWindowsFolder},
    {"the 32-bit system folder", Place::kSystemFolder},
    {"a folder on the PATH given to the restarter", Place::kPathFolder},
    {"the restarter's own folder", Place::kRestarterFolder},
    {"the folder the restarter was started in", Place::kStartFolder},
};

TEST_F(RestarterTest, StartsOnlyTheInstallFoldersClientWhereverElseOneLies) {
  for (const auto& c : kPlaces) {
    SCOPED_TRACE(c.label);
    ClearRunFiles();
    const ScopedTempDir elsewhere(L"elsewhere");
    std::wstring folder = elsewhere.path();
    if (c.place == Place::kWindowsFolder) folder = WindowsFolder();
    if (c.place == Place::kSystemFolder) folder = SystemFolder();
    if (c.place == Place::kStartFolder) folder = start_dir();
    const PlantedClient planted(folder);
    ASSERT_TRUE(planted.planted());

    std::wstring restarter = DistPath(L"kivoRestarter.exe");
    if (c.place == Place::kRestarterFolder) {
      restarter = installation_.PlaceRestarter(folder);
      ASSERT_FALSE(restarter.empty());
    }
    std::optional<FolderFirstOnPath> on_path;
    if (c.place == Place::kPathFolder) on_path.emplace(folder);

    const ProcessResult run =
        kivo_test::RunProcess(restarter, std::wstring(L"-crashedpid ") + kEndedPid + L" -x", start_dir());

    ASSERT_TRUE(run.started && !run.timed_out);
    const std::vector<ClientStart> starts = ClientStartsIn(install_dir(), true);
    EXPECT_EQ(starts.size(), 1u) << "starts of the install folder's client";
    EXPECT_TRUE(ReadClientStarts(planted.folder()).empty()) << "the planted kivo.exe was started";
  }
}

// The client's command line names it as the install folder and "\kivo.exe"
// with no doubled backslash between them, whatever the folder's text ends
// in: a client reads its own path from there as it stands.
TEST_F(RestarterTest, NamesTheClientWithOneBackslashBeforeItsFileName) {
  const struct {
    const char* label;
    const wchar_t* ending;
  } cases[] = {
      {"one backslash", L"\\"},
      {"two backslashes", L"\\\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearRunFiles();
    ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kivo_test::kClientKey, L"InstallDir",
                                        install_dir() + c.ending));

    const ProcessResult run = RunRestarter(std::wstring(L"-crashedpid ") + kEndedPid + L" -x", start_dir());

    ASSERT_TRUE(run.started && !run.timed_out);
    const std::vector<ClientStart> starts = ClientStartsIn(install_dir(), true);
    ASSERT_EQ(starts.size(), 1u) << run.output;
    EXPECT_EQ(starts[0].program, Utf16ToUtf8(install_dir()) + "\\kivo.exe");
  }
}

}  // namespace
}  // namespace kivo_restarter_test
