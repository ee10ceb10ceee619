// Folder removal: ShellDeletePath (the removal through handles, bottom up)
// against the shell's file operation alone, as the uninstaller's removal
// would make it, `cmd /c rd /s /q` (a process of its own, as a script would
// do it) and a plain FindFirstFileW / DeleteFileW / RemoveDirectoryW
// recursion, on trees of N small files of two shapes: half in flat folders
// of a hundred files and half at the bottom of folder chains four levels
// deep; and all in folder chains twenty levels deep, a few files at every
// level.  Every round builds a fresh tree for each side, untimed.
#include <algorithm>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "support/text/text.h"
#include "uninstaller/removal/shell_cleanup.h"

#include <shellapi.h>
#include <shlobj.h>

namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kChainDepth = 4;
constexpr int kDeepChainDepth = 20;
constexpr int kDeepFilesPerLevel = 5;
constexpr int kLargeTree = 10000;
constexpr int kLargeTreeRuns = 7;
constexpr DWORD kCmdEndMs = 120000;

void MakeFolder(const std::wstring& path) {
  if (!::CreateDirectoryW(path.c_str(), nullptr)) bench::Fail("cannot create " + Utf16ToUtf8(path));
}

void FillFolder(const std::wstring& folder, int files, int& made) {
  static const char kContent[] = "kivo benchmark file: a few bytes, as a small settings or log file has.\r\n";
  for (int i = 0; i < files; ++i) {
    const std::wstring path = folder + L"\\file" + std::to_wstring(i) + L".dat";
    const ktl::unique_hfile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.get(), kContent, sizeof kContent - 1, &written, nullptr)) {
      bench::Fail("cannot create a file");
    }
    ++made;
  }
}

enum class Shape { kMixed, kDeep };

// Builds a tree of `files` files in mixed folders at `root`; returns how many.
int BuildMixedTree(const std::wstring& root, int files) {
  int made = 0;
  MakeFolder(root);
  const int per_folder = std::max(1, std::min(kFilesPerFolder, files / 2));
  const int groups = std::max(1, files / 2 / per_folder);
  for (int g = 0; g < groups; ++g) {
    const std::wstring flat = root + L"\\flat" + std::to_wstring(g);
    MakeFolder(flat);
    FillFolder(flat, per_folder, made);
    std::wstring chain = root + L"\\chain" + std::to_wstring(g);
    MakeFolder(chain);
    for (int d = 1; d < kChainDepth; ++d) {
      chain += L"\\level" + std::to_wstring(d);
      MakeFolder(chain);
    }
    FillFolder(chain, per_folder, made);
  }
  return made;
}

// Builds a tree of `files` files in deep folder chains at `root`; returns
// how many.
int BuildDeepTree(const std::wstring& root, int files) {
  int made = 0;
  MakeFolder(root);
  const int chains = std::max(1, files / (kDeepChainDepth * kDeepFilesPerLevel));
  for (int c = 0; c < chains; ++c) {
    std::wstring folder = root + L"\\c" + std::to_wstring(c);
    MakeFolder(folder);
    for (int d = 1; d < kDeepChainDepth; ++d) {
      FillFolder(folder, kDeepFilesPerLevel, made);
      folder += L"\\d" + std::to_wstring(d);
      MakeFolder(folder);
    }
    FillFolder(folder, kDeepFilesPerLevel, made);
  }
  return made;
}

int BuildTree(const std::wstring& root, int files, Shape shape) {
  return shape == Shape::kDeep ? BuildDeepTree(root, files) : BuildMixedTree(root, files);
}

void RemoveRecursively(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  ktl::unique_hfind find(::FindFirstFileW((path + L"\\*").c_str(), &data));
  if (find) {
    do {
      if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
      const std::wstring child = path + L"\\" + data.cFileName;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveRecursively(child);
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find.get(), &data));
  }
  find.reset();
  ::RemoveDirectoryW(path.c_str());
}

// The shell's deletion as the uninstaller's removal would make it: one
// entry, FO_DELETE, no user interface, nothing to the Recycle Bin.
void ShellDeleteAlone(const std::wstring& path) {
  std::wstring list = path;
  list.push_back(L'\0');
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.fFlags = FOF_NO_UI;
  ::SHFileOperationW(&operation);
}

enum class Way { kOurs, kShellAlone, kCmd, kRecursion };

struct TreeCase {
  int files;
  Shape shape;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::vector<TreeCase> trees =
      options.smoke ? std::vector<TreeCase>{{40, Shape::kMixed}, {120, Shape::kMixed}, {200, Shape::kDeep}}
                    : std::vector<TreeCase>{{1000, Shape::kMixed}, {kLargeTree, Shape::kMixed},
                                            {kLargeTree, Shape::kDeep}};
  const std::wstring scratch = bench::MakeScratchFolder(L"folder");
  wchar_t system[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  int serial = 0;
  for (const TreeCase& tree_case : trees) {
    int files = 0;
    auto remove_with = [&](Way way) {
      const std::wstring root = scratch + L"\\tree" + std::to_wstring(++serial);
      files = BuildTree(root, tree_case.files, tree_case.shape);
      const double start = bench::Now();
      switch (way) {
        case Way::kOurs:
          ShellDeletePath(Utf16ToUtf8(root));
          break;
        case Way::kShellAlone:
          ShellDeleteAlone(root);
          break;
        case Way::kCmd:
          // A start or an end that fails leaves the tree, which fails below.
          kivo_test::ChildProcess::Start(cmd, L"/c rd /s /q \"" + root + L"\"").Wait(kCmdEndMs);
          break;
        case Way::kRecursion:
          RemoveRecursively(root);
          break;
      }
      const double seconds = bench::Now() - start;
      if (kivo_test::PathExists(root)) bench::Fail("a tree was not removed: " + Utf16ToUtf8(root));
      return seconds;
    };
    const bool large = tree_case.files >= kLargeTree;
    const bool deep = tree_case.shape == Shape::kDeep;
    const int runs = large ? std::min(options.runs, kLargeTreeRuns) : options.runs;
    const int warmups = large ? std::min(options.warmups, 1) : options.warmups;
    std::vector<bench::Side> sides = {{"ShellDeletePath", [&] { return remove_with(Way::kOurs); }},
                                      {"SHFileOperationW alone", [&] { return remove_with(Way::kShellAlone); }},
                                      {"FindFirstFileW/DeleteFileW", [&] { return remove_with(Way::kRecursion); }}};
    // A process of its own costs as much as the shell's call it makes; on
    // the large trees that would double the run for no new figure.
    if (!large) sides.push_back({"cmd /c rd /s /q", [&] { return remove_with(Way::kCmd); }});
    const auto results = bench::RunInterleaved(sides, runs, warmups);
    const std::string tree = (deep ? "tree of " + std::to_string(files) + " files in folders " +
                                         std::to_string(kDeepChainDepth) + " deep"
                                   : "tree of " + std::to_string(files) + " files");
    const std::string rounds = std::to_string(runs) + " rounds after " + std::to_string(warmups) + " warm-up";
    auto write = [&](const bench::SideResult& theirs, double target) {
      bench::Row row = bench::TimeRow("folder", tree, results[0], theirs, target, 1e3, "ms");
      // The plot shows time against size for one shape.
      row.size = deep ? 0 : files;
      row.note = large ? rounds : "";
      bench::WriteRow(options, row);
    };
    for (size_t i = 1; i < results.size(); ++i) write(results[i], i == 1 ? 1.10 : 1.20);
  }
  // Where the shell's time goes: a file deleted and announced to the shell
  // (SHChangeNotify with SHCNE_DELETE, which the shell's file operation
  // sends for each item), against the same file deleted alone, in a folder
  // as deep as the chains of the trees.
  const int announced_files = options.smoke ? 10 : kFilesPerFolder;
  auto delete_files = [&](bool announce) {
    std::wstring folder = scratch + L"\\notify" + std::to_wstring(++serial);
    MakeFolder(folder);
    for (int d = 1; d < kChainDepth; ++d) {
      folder += L"\\level" + std::to_wstring(d);
      MakeFolder(folder);
    }
    int made = 0;
    FillFolder(folder, announced_files, made);
    const double start = bench::Now();
    for (int i = 0; i < announced_files; ++i) {
      const std::wstring path = folder + L"\\file" + std::to_wstring(i) + L".dat";
      ::DeleteFileW(path.c_str());
      if (announce) ::SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW, path.c_str(), nullptr);
    }
    return (bench::Now() - start) / announced_files;
  };
  const auto per_file = bench::RunInterleaved({{"DeleteFileW + SHChangeNotify", [&] { return delete_files(true); }},
                                               {"DeleteFileW", [&] { return delete_files(false); }}},
                                              options.runs, options.warmups);
  bench::Row row = bench::TimeRow("folder", "one file deleted and announced to the shell, against deleted alone",
                                  per_file[0], per_file[1], 0, 1e3, "ms");
  row.note = "context: what the shell's file operation adds per item";
  bench::WriteRow(options, row);
  kivo_test::RemoveTree(scratch);
  return 0;
}
