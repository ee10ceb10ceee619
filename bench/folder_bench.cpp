// Folder removal: ShellDeletePath (which looks at the tree for links
// before the shell deletes it) against the same shell call alone, `cmd /c
// rd /s /q` (a process of its own, as a script would do it) and a plain
// FindFirstFileW / DeleteFileW / RemoveDirectoryW recursion, on trees of N
// small files: half in flat folders of a hundred files, half at the bottom
// of folder chains four levels deep.  Every round builds a fresh tree for
// each side, untimed.
#include <algorithm>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "uninstaller/link_free_tree.h"
#include "uninstaller/shell_cleanup.h"

#include <shellapi.h>
#include <shlobj.h>

namespace {

constexpr int kFilesPerFolder = 100;
constexpr int kChainDepth = 4;
constexpr int kLargeTree = 10000;
constexpr int kLargeTreeRuns = 7;
constexpr DWORD kCmdEndMs = 120000;

void MakeFolder(const std::wstring& path) {
  if (!::CreateDirectoryW(path.c_str(), nullptr)) bench::Fail("cannot create " + kivo_test::WideToUtf8(path));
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

// Builds a tree of `files` files at `root`; returns how many.
int BuildTree(const std::wstring& root, int files) {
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

// The shell's deletion as ShellDeletePath makes it, without the look.
void ShellDeleteAlone(const std::wstring& path) {
  std::wstring list = path;
  list.push_back(L'\0');
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.fFlags = FOF_NO_UI;
  ::SHFileOperationW(&operation);
}

// The look alone: the tree is then removed untimed, by the recursion.
double LookAlone(const std::wstring& path) {
  const double start = bench::Now();
  const kivo::LinkFreeParts parts = kivo::FindLinkFreeParts(path);
  const double seconds = bench::Now() - start;
  if (parts.whole.size() != 1 || !parts.links.empty() || !parts.unseen.empty()) {
    bench::Fail("the look did not find the tree link-free: " + kivo_test::WideToUtf8(path));
  }
  RemoveRecursively(path);
  return seconds;
}

enum class Way { kOurs, kShellAlone, kCmd, kRecursion, kLook };

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::vector<int> sizes = options.smoke ? std::vector<int>{40, 120} : std::vector<int>{1000, 10000};
  const std::wstring scratch = bench::MakeScratchFolder(L"folder");
  wchar_t system[MAX_PATH];
  ::GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  int serial = 0;
  for (int size : sizes) {
    int files = 0;
    auto remove_with = [&](Way way) {
      const std::wstring root = scratch + L"\\tree" + std::to_wstring(++serial);
      files = BuildTree(root, size);
      if (way == Way::kLook) return LookAlone(root);
      const double start = bench::Now();
      switch (way) {
        case Way::kOurs:
          ShellDeletePath(kivo_test::WideToUtf8(root));
          break;
        case Way::kShellAlone:
          ShellDeleteAlone(root);
          break;
        case Way::kCmd:
          // A start or an end that fails leaves the tree, which fails below.
          kivo_test::ChildProcess::Start(cmd, L"/c rd /s /q \"" + root + L"\"").Wait(kCmdEndMs);
          break;
        case Way::kRecursion:
        case Way::kLook:
          RemoveRecursively(root);
          break;
      }
      const double seconds = bench::Now() - start;
      if (kivo_test::PathExists(root)) bench::Fail("a tree was not removed: " + kivo_test::WideToUtf8(root));
      return seconds;
    };
    const bool large = size >= kLargeTree;
    const int runs = large ? std::min(options.runs, kLargeTreeRuns) : options.runs;
    const int warmups = large ? std::min(options.warmups, 1) : options.warmups;
    const auto results =
        bench::RunInterleaved({{"ShellDeletePath", [&] { return remove_with(Way::kOurs); }},
                               {"SHFileOperationW alone", [&] { return remove_with(Way::kShellAlone); }},
                               {"cmd /c rd /s /q", [&] { return remove_with(Way::kCmd); }},
                               {"FindFirstFileW/DeleteFileW", [&] { return remove_with(Way::kRecursion); }},
                               {"the look for links alone", [&] { return remove_with(Way::kLook); }}},
                              runs, warmups);
    const std::string tree = "tree of " + std::to_string(files) + " files";
    const std::string rounds = std::to_string(runs) + " rounds after " + std::to_string(warmups) + " warm-up";
    auto write = [&](const std::string& label, const bench::SideResult& ours, const bench::SideResult& theirs,
                     double target, const std::string& note) {
      bench::Row row = bench::TimeRow("folder", label, ours, theirs, target, 1e3, "ms");
      row.size = files;
      row.note = large ? (note.empty() ? rounds : note + ", " + rounds) : note;
      bench::WriteRow(options, row);
    };
    // The look's price: the same shell call on the same tree shape.
    write(tree, results[0], results[1], 1.10, "");
    write(tree, results[0], results[2], 1.20, "");
    write(tree, results[0], results[3], 1.20, "");
    write("the look for links alone, " + tree, results[4], results[1], 0, "context: what the look costs");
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
