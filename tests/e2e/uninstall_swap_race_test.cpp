// A program of the same user races the real uninstaller for the client's
// folder in the all-users application data folder, which a standard user
// may create and an elevated uninstall removes: the moment the removal
// reaches the folder (its first file disappears), it swaps every subfolder
// still whole for a link to another program's folder
// (tests/helpers/folder_swapper.py).  Wine makes no link from the Windows
// side; the swapper makes Unix symbolic links, which is how Wine shows a
// junction.  Whoever wins, the other program's files all survive.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/win/win.h"

#include <shlobj.h>

#include "common/client_installation.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/unix_links.h"
#include "common/uninstaller_driver.h"
#include "e2e/uninstall_fixture.h"
#include "support/text/text.h"

namespace kivo_test {
namespace {

// Every run checks the foreign files; the runs of a shape go on past the
// third until the swapper has swapped once, since on a busy machine the
// swapper may not be scheduled while a small removal runs.
constexpr int kRunsPerShape = 3;
constexpr int kMostRunsPerShape = 12;
constexpr DWORD kSwapperReadyMs = 20000;
constexpr DWORD kSwapperEndMs = 10000;
// ASCII only: these paths reach the swapper through Wine's conversion of
// a command line, which follows the host's locale.
constexpr wchar_t kForeign[] = L"C:\\Users\\Public\\Another Program";
constexpr wchar_t kRaceFolder[] = L"C:\\Users\\Public\\race";

using UninstallSwapRaceTest = UninstallTest;

// `files_per_folder` files in each folder of `branches` chains of
// `depth` folders below `root`, and one file in `root` itself.
void MakeShape(const std::wstring& root, int branches, int depth, int files_per_folder) {
  ASSERT_TRUE(MakeDirs(root));
  ASSERT_TRUE(WriteFileBytes(root + L"\\settings.ini", "[kivo]\r\n"));
  for (int b = 0; b < branches; ++b) {
    std::wstring folder = root + L"\\branch" + std::to_wstring(b);
    for (int d = 0; d < depth; ++d) {
      if (d > 0) folder += L"\\level" + std::to_wstring(d);
      ASSERT_TRUE(MakeDirs(folder));
      for (int f = 0; f < files_per_folder; ++f) {
        ASSERT_TRUE(WriteFileBytes(folder + L"\\cache" + std::to_wstring(f) + L".dat", "kivo data"));
      }
    }
  }
}

void MakeForeignFiles() {
  ASSERT_TRUE(MakeDirs(std::wstring(kForeign) + L"\\data\\sub"));
  ASSERT_TRUE(WriteFileBytes(std::wstring(kForeign) + L"\\notes.txt", "another program's notes\r\n"));
  ASSERT_TRUE(WriteFileBytes(std::wstring(kForeign) + L"\\data\\tool.exe", "MZ another program"));
  ASSERT_TRUE(WriteFileBytes(std::wstring(kForeign) + L"\\data\\sub\\state.bin", std::string(5000, 'z')));
}

std::wstring Quoted(const std::string& unix_path) { return L"\"" + Utf8ToUtf16(unix_path) + L"\""; }

// How many swaps the record's last line ("end <n> swaps") counts; -1
// before the swapper has ended.
int SwapsRecorded(const std::string& record) {
  const size_t end = record.rfind("end ");
  return end == std::string::npos ? -1 : std::atoi(record.c_str() + end + 4);
}

TEST_F(UninstallSwapRaceTest, AFolderSwappedForALinkWhileTheRemovalRunsLeavesTheForeignFiles) {
  const struct {
    const char* label;
    int branches, depth, files_per_folder;
  } shapes[] = {
      {"small: 2 subfolders of a file each", 2, 1, 1},
      {"wide: 20 subfolders of 3 files", 20, 1, 3},
      {"deep: 2 chains of 6 folders of 2 files", 2, 6, 2},
  };
  const std::wstring target = SpecialFolder(CSIDL_COMMON_APPDATA) + L"\\Kivo";
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.label);
    int swaps = 0;
    for (int run = 0; run < kMostRunsPerShape && (run < kRunsPerShape || swaps == 0); ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      ASSERT_TRUE(Install());
      ASSERT_TRUE(RunUnixScript("rm -rf -- " + ShellQuoted(UnixPath(target)) + " " +
                                ShellQuoted(UnixPath(kForeign)) + " " + ShellQuoted(UnixPath(kRaceFolder))));
      MakeShape(target, shape.branches, shape.depth, shape.files_per_folder);
      MakeForeignFiles();
      const auto foreign_before = TreeContents(kForeign);
      ASSERT_TRUE(MakeDirs(kRaceFolder));
      const std::wstring record = std::wstring(kRaceFolder) + L"\\swaps.txt";
      const std::wstring ready = std::wstring(kRaceFolder) + L"\\ready";
      const std::wstring stop = std::wstring(kRaceFolder) + L"\\stop";
      StartUnixProgram(Utf8ToUtf16(KIVO_PYTHON),
                       Quoted(std::string(KIVO_BUILD_DIR) + "/helpers/folder_swapper.py") + L" " +
                           Quoted(UnixPath(target)) + L" " + Quoted(UnixPath(kForeign)) + L" " +
                           Quoted(UnixPath(record)) + L" " + Quoted(UnixPath(ready)) + L" " +
                           Quoted(UnixPath(stop)));
      ASSERT_TRUE(WaitUntil([&] { return PathExists(ready); }, kSwapperReadyMs)) << "the swapper did not start";

      RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
      options.args = L"-no_confirm";
      const RunResult run_result = RunUninstaller(options);
      WriteFileBytes(stop, "");
      WaitUntil([&] { return SwapsRecorded(ReadFileBytes(record)) >= 0; }, kSwapperEndMs);
      const std::string swapped = ReadFileBytes(record);

      ASSERT_TRUE(run_result.started && !run_result.timed_out);
      EXPECT_TRUE(TreeContents(kForeign) == foreign_before)
          << "the other program's files were changed; the swapper's record:\n" << swapped;
      EXPECT_EQ(TreeContents(kForeign).size(), foreign_before.size());
      ASSERT_GE(SwapsRecorded(swapped), 0) << "the swapper did not end: " << swapped;
      swaps += SwapsRecorded(swapped);
      std::printf("%s, run %d: %s", shape.label, run + 1, swapped.c_str());
      ASSERT_TRUE(RunUnixScript("rm -rf -- " + ShellQuoted(UnixPath(target))));
    }
    EXPECT_GT(swaps, 0) << "the swapper never swapped a folder while the removal ran, in " << kMostRunsPerShape
                        << " runs";
  }
}

}  // namespace
}  // namespace kivo_test
