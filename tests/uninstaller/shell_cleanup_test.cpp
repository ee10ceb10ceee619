#include "uninstaller/removal/shell_cleanup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scoped_state.h"
#include "common/client_footprint.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/unix_links.h"
#include "support/text/text.h"

#include <shellapi.h>

namespace {

using kivo_test::HoldOpenWithoutSharing;
using kivo_test::IsDirectory;
using kivo_test::MakeDirs;
using kivo_test::PathExists;
using kivo_test::RemoveTree;
using kivo_test::ScopedPathAside;
using kivo_test::ScopedTempDir;
using kivo_test::ScopedUnixLink;
using kivo_test::SpecialFolder;
using kivo_test::WriteFileBytes;

// A shell folder number that names a shell folder without a file-system
// path, and one that names no folder at all.
constexpr int kFolderWithoutPath = CSIDL_DRIVES;
constexpr int kNoSuchFolder = 0x7F;

// Files and folders a few levels deep, non-ASCII names and a hidden,
// empty and large one among them.
void MakeTree(const std::wstring& root) {
  MakeDirs(root + L"\\Cache\\\x0434\x0430\x043D\x043D\x044B\x0435\\empty");
  MakeDirs(root + L"\\Logs");
  WriteFileBytes(root + L"\\settings.ini", "[kivo]\r\n");
  WriteFileBytes(root + L"\\Cache\\\x0434\x0430\x043D\x043D\x044B\x0435\\\x6587\x4EF6.bin",
                 std::string(200000, 'k'));
  WriteFileBytes(root + L"\\Logs\\empty.log", "");
  WriteFileBytes(root + L"\\Logs\\hidden.log", "h");
  ::SetFileAttributesW((root + L"\\Logs\\hidden.log").c_str(), FILE_ATTRIBUTE_HIDDEN);
}

constexpr int kDeepLevels = 30;
// In the deepest folder of MakeDeepTree.
const std::wstring kDeepLink = [] {
  std::wstring path;
  for (int level = 0; level < kDeepLevels; ++level) path += L"\\level_" + std::to_wstring(level);
  return path + L"\\deep link";
}();

// Folders `kDeepLevels` deep, each with a file: the deepest paths are far
// longer than MAX_PATH, though the root's is short.
void MakeDeepTree(const std::wstring& root) {
  std::wstring folder = L"\\\\?\\" + root;
  for (int level = 0; level < kDeepLevels; ++level) {
    folder += L"\\level_" + std::to_wstring(level);
    MakeDirs(folder);
    WriteFileBytes(folder + L"\\\x6587\x4EF6.dat", "deep");
  }
}

// A tree whose files, folders and the root itself are read-only.
void MakeReadOnlyTree(const std::wstring& root) {
  MakeTree(root);
  for (const wchar_t* leaf : {L"\\settings.ini", L"\\Logs\\empty.log", L"\\Logs", L""}) {
    ::SetFileAttributesW((root + leaf).c_str(), FILE_ATTRIBUTE_READONLY);
  }
}

LONGLONG RecycleBinItems() {
  SHQUERYRBINFO info = {};
  info.cbSize = sizeof(info);
  if (::SHQueryRecycleBinW(nullptr, &info) != S_OK) return -1;
  return info.i64NumItems;
}

// Records every visible window of this process while it lives and answers
// it with No or Cancel, so that a dialog cannot hold the test.
class WindowWatch {
 public:
  WindowWatch() : thread_([this] { Run(); }) {}
  ~WindowWatch() { Stop(); }
  std::vector<std::string> Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return seen_;
  }

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM context) {
    auto* self = reinterpret_cast<WindowWatch*>(context);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
    char title[256] = "";
    ::GetWindowTextA(window, title, sizeof(title));
    self->seen_.push_back(title);
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return TRUE;
  }
  void Run() {
    while (!stop_) {
      ::EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
      ::Sleep(20);
    }
  }

  std::atomic<bool> stop_{false};
  std::vector<std::string> seen_;
  std::thread thread_;
};

// No deletion may show anything: every test runs under a watch, which also
// keeps a dialog from holding it.
class ShellCleanupTest : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(watch_.Stop(), std::vector<std::string>{});
    for (const std::wstring& path : scratch_) RemoveTree(path);
  }

  // A leaf of this test's own below the all-users application data folder,
  // where DeleteInSpecialFolder can reach it without touching the client's.
  std::wstring ScratchLeaf(const std::wstring& tag) {
    const std::wstring leaf = L"\\" + kivo_test::ScratchName(L"test_" + tag + L"_\x0442\x0435\x0441\x0442");
    scratch_.push_back(SpecialFolder(CSIDL_COMMON_APPDATA) + leaf);
    return leaf;
  }
  std::wstring Scratch(const std::wstring& leaf) {
    scratch_.push_back(SpecialFolder(CSIDL_COMMON_APPDATA) + leaf);
    return scratch_.back();
  }

  std::vector<std::wstring> scratch_;
  WindowWatch watch_;
};

TEST_F(ShellCleanupTest, RemovesEveryClientTargetSilentlyAndForGood) {
  std::vector<std::unique_ptr<ScopedPathAside>> saved;
  for (const auto& target : kivo_test::kSpecialTargets) {
    const std::wstring path = SpecialFolder(target.csidl) + target.leaf;
    saved.push_back(std::make_unique<ScopedPathAside>(path));
    if (!target.folder) {
      ASSERT_TRUE(WriteFileBytes(path, std::string("L\0\0\0", 4)));
    } else {
      ASSERT_TRUE(MakeDirs(path));
      MakeTree(path);
    }
  }
  const LONGLONG recycled_before = RecycleBinItems();

  EXPECT_TRUE(DeleteSpecialFolderTargets());
  for (const ScopedPathAside* target : {saved[0].get(), saved[1].get(), saved[2].get(),
                                        saved[3].get(), saved[4].get(), saved[5].get()}) {
    SCOPED_TRACE(Utf16ToUtf8(target->path()));
    EXPECT_FALSE(PathExists(target->path()));
  }
  EXPECT_EQ(RecycleBinItems(), recycled_before);

  // Nothing left to remove: every folder is still located.
  EXPECT_TRUE(DeleteSpecialFolderTargets());
}

TEST_F(ShellCleanupTest, DeleteInSpecialFolderSaysWhetherTheTargetIsGone) {
  enum Setup { kNothing, kFile, kTree, kFileInUse, kTargetInUse, kReadOnlyFile, kReadOnlyTree, kDeepTree };
  const struct {
    const char* label;
    Setup setup;
    int csidl;
    bool result;
    bool target_left;
  } cases[] = {
      {"a folder with files and subfolders", kTree, CSIDL_COMMON_APPDATA, true, false},
      {"a single file", kFile, CSIDL_COMMON_APPDATA, true, false},
      {"nothing there", kNothing, CSIDL_COMMON_APPDATA, true, false},
      {"a folder with a file in use", kFileInUse, CSIDL_COMMON_APPDATA, false, true},
      {"a file in use", kTargetInUse, CSIDL_COMMON_APPDATA, false, true},
      {"a read-only file", kReadOnlyFile, CSIDL_COMMON_APPDATA, true, false},
      {"a read-only folder of read-only files and folders", kReadOnlyTree, CSIDL_COMMON_APPDATA, true, false},
      {"a tree whose paths exceed MAX_PATH", kDeepTree, CSIDL_COMMON_APPDATA, true, false},
      {"a shell folder without a path", kNothing, kFolderWithoutPath, false, false},
      {"no such shell folder", kNothing, kNoSuchFolder, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::wstring leaf = ScratchLeaf(L"pair");
    const std::wstring path = SpecialFolder(CSIDL_COMMON_APPDATA) + leaf;
    std::wstring held_path;
    switch (c.setup) {
      case kNothing:
        break;
      case kFile:
      case kTargetInUse:
        ASSERT_TRUE(WriteFileBytes(path, "kivo"));
        held_path = c.setup == kTargetInUse ? path : L"";
        break;
      case kReadOnlyFile:
        ASSERT_TRUE(WriteFileBytes(path, "kivo"));
        ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
        break;
      case kReadOnlyTree:
        ASSERT_TRUE(MakeDirs(path));
        MakeReadOnlyTree(path);
        break;
      case kDeepTree:
        ASSERT_TRUE(MakeDirs(path));
        MakeDeepTree(path);
        break;
      case kTree:
      case kFileInUse:
        ASSERT_TRUE(MakeDirs(path));
        MakeTree(path);
        held_path = c.setup == kFileInUse ? path + L"\\settings.ini" : L"";
        break;
    }
    std::shared_ptr<void> held;
    if (!held_path.empty()) {
      held = HoldOpenWithoutSharing(held_path);
      ASSERT_TRUE(held);
    }

    EXPECT_EQ(DeleteInSpecialFolder(Utf16ToUtf8(leaf).c_str(), c.csidl), c.result);
    EXPECT_EQ(PathExists(path), c.target_left);
  }
}

// A joined path is never cut short into the path of something else.
TEST_F(ShellCleanupTest, ALongJoinedPathIsTakenWholeOrNotAtAll) {
  const std::wstring folder = SpecialFolder(CSIDL_COMMON_APPDATA);
  const struct {
    const char* label;
    wchar_t filler;
    int components;
    bool result;
  } cases[] = {
      // Two bytes a unit: far more than 259 bytes, well within MAX_PATH units.
      {"more than 259 bytes of text", L'\x0436', 2, true},
      {"more than the shell takes", L'k', 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::wstring leaf = ScratchLeaf(L"long");
    // What a 260-byte buffer would keep is the first 259 bytes; the odd
    // length here makes that cut fall at a character's end.
    if ((Utf16ToUtf8(folder + leaf).size() % 2) == 0) {
      leaf += L"_";
      Scratch(leaf);
    }
    // A file name holds at most 255 bytes, so the length is spread over
    // several folders.
    for (int i = 0; i < c.components; ++i) leaf += L"\\" + std::wstring(70, c.filler);
    const std::string joined = Utf16ToUtf8(folder + leaf);
    const std::wstring cut = Utf8ToUtf16(joined.substr(0, 259));
    Scratch(cut.substr(folder.size()));
    ASSERT_TRUE(MakeDirs(cut));
    ASSERT_TRUE(WriteFileBytes(cut + L"\\keep.txt", "keep"));
    ASSERT_TRUE(MakeDirs(folder + leaf));
    MakeTree(folder + leaf);

    EXPECT_EQ(DeleteInSpecialFolder(Utf16ToUtf8(leaf).c_str(), CSIDL_COMMON_APPDATA), c.result);
    EXPECT_TRUE(PathExists(cut + L"\\keep.txt"));
    EXPECT_EQ(PathExists(folder + leaf), !c.result);
  }
}

TEST_F(ShellCleanupTest, EveryPairIsTriedWhateverTheOthersGive) {
  const std::wstring first = ScratchLeaf(L"first");
  const std::wstring in_use = ScratchLeaf(L"in_use");
  const std::wstring last = ScratchLeaf(L"last");
  const std::wstring folder = SpecialFolder(CSIDL_COMMON_APPDATA);
  for (const std::wstring& leaf : {first, in_use, last}) {
    ASSERT_TRUE(MakeDirs(folder + leaf));
    MakeTree(folder + leaf);
  }
  const std::shared_ptr<void> held = HoldOpenWithoutSharing(folder + in_use + L"\\Logs\\empty.log");
  ASSERT_TRUE(held);
  const std::string first_leaf = Utf16ToUtf8(first);
  const std::string in_use_leaf = Utf16ToUtf8(in_use);
  const std::string last_leaf = Utf16ToUtf8(last);
  const kivo::SpecialFolderTarget targets[] = {
      {first_leaf.c_str(), CSIDL_COMMON_APPDATA}, {"\\Kivo", kFolderWithoutPath},
      {in_use_leaf.c_str(), CSIDL_COMMON_APPDATA}, {"\\Kivo", kNoSuchFolder},
      {last_leaf.c_str(), CSIDL_COMMON_APPDATA},
  };

  EXPECT_FALSE(DeleteSpecialFolderTargets(targets, std::size(targets)));
  EXPECT_FALSE(PathExists(folder + first));
  EXPECT_TRUE(PathExists(folder + in_use + L"\\Logs\\empty.log"));
  EXPECT_FALSE(PathExists(folder + last));
}

// Whatever stays in use, everything else of the target goes; only the
// folders on the way to what stays are left with it.
TEST_F(ShellCleanupTest, WhatIsInUseStaysAndEverythingElseGoes) {
  const struct {
    const char* label;
    std::vector<std::wstring> in_use;  // below the target
    std::vector<std::wstring> left;    // below the target, all that is left
    bool read_only_stays;              // the file in use is read-only, and keeps that
  } cases[] = {
      {"a file first in name order", {L"\\Cache\\\x0434\x0430\x043D\x043D\x044B\x0435\\\x6587\x4EF6.bin"},
       {L"\\Cache\\", L"\\Cache\\\x0434\x0430\x043D\x043D\x044B\x0435\\",
        L"\\Cache\\\x0434\x0430\x043D\x043D\x044B\x0435\\\x6587\x4EF6.bin"},
       false},
      {"two files in different folders", {L"\\Logs\\empty.log", L"\\settings.ini"},
       {L"\\Logs\\", L"\\Logs\\empty.log", L"\\settings.ini"},
       false},
      {"a read-only file", {L"\\Logs\\hidden.log"}, {L"\\Logs\\", L"\\Logs\\hidden.log"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::wstring leaf = ScratchLeaf(L"in_use");
    const std::wstring path = SpecialFolder(CSIDL_COMMON_APPDATA) + leaf;
    ASSERT_TRUE(MakeDirs(path));
    MakeTree(path);
    ::SetFileAttributesW((path + L"\\Logs\\hidden.log").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    std::vector<std::shared_ptr<void>> held;
    for (const std::wstring& in_use : c.in_use) {
      held.push_back(HoldOpenWithoutSharing(path + in_use));
      ASSERT_TRUE(held.back());
    }

    EXPECT_FALSE(DeleteInSpecialFolder(Utf16ToUtf8(leaf).c_str(), CSIDL_COMMON_APPDATA));
    std::vector<std::wstring> left;
    for (const auto& entry : kivo_test::TreeContents(path)) left.push_back(entry.first);
    EXPECT_EQ(left, c.left);
    if (c.in_use.size() == 1 && c.in_use[0] == L"\\Logs\\hidden.log") {
      EXPECT_EQ(::GetFileAttributesW((path + c.in_use[0]).c_str()) & FILE_ATTRIBUTE_READONLY,
                DWORD{FILE_ATTRIBUTE_READONLY})
          << "a file that stays keeps its read-only attribute";
    }
  }
}

TEST_F(ShellCleanupTest, ClientFilesGoExecutableFirst) {
  enum Setup { kNoFolder, kFolder, kFolderWithoutExe };
  const struct {
    const char* label;
    Setup setup;
    const wchar_t* in_use;  // below the application folder
    bool result;
    bool exe_left;
    bool folder_left;
  } cases[] = {
      {"executable and data", kFolder, nullptr, true, false, false},
      {"no executable", kFolderWithoutExe, nullptr, true, false, false},
      {"no application folder on disk", kNoFolder, nullptr, true, false, false},
      {"executable in use", kFolder, L"\\kivo.exe", false, true, true},
      // The shell stops a folder's removal at the first file it cannot
      // delete, in name order; only the executable's own removal, before
      // the folder's, takes it.
      {"a file before the executable in use", kFolder, L"\\a_in_use.dat", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir temp(L"app");
    const std::wstring app = temp.path() + L"\\KivoInstall";
    if (c.setup != kNoFolder) {
      ASSERT_TRUE(MakeDirs(app));
      MakeTree(app);
      ASSERT_TRUE(WriteFileBytes(app + L"\\a_in_use.dat", "a"));
    }
    if (c.setup == kFolder) {
      ASSERT_TRUE(WriteFileBytes(app + L"\\kivo.exe", "MZ"));
    }
    std::shared_ptr<void> held;
    if (c.in_use != nullptr) {
      held = HoldOpenWithoutSharing(app + c.in_use);
      ASSERT_TRUE(held);
    }

    EXPECT_EQ(DeleteClientFiles(Utf16ToUtf8(app).c_str()), c.result);
    EXPECT_EQ(PathExists(app + L"\\kivo.exe"), c.exe_left);
    EXPECT_EQ(IsDirectory(app), c.folder_left);
  }
}

// Another program's files outside every target: a folder and a file for
// links to point to, and what they held.
class ForeignFiles {
 public:
  ForeignFiles() : dir_(L"foreign") {
    MakeDirs(dir_.path() + L"\\data\\sub");
    WriteFileBytes(dir_.path() + L"\\data\\notes.txt", "another program's notes\r\n");
    WriteFileBytes(dir_.path() + L"\\data\\sub\\\x6587\x4EF6.bin", std::string(70000, 'z'));
    WriteFileBytes(dir_.path() + L"\\alone.dat", "another program's file");
    before_ = kivo_test::TreeContents(dir_.path());
  }
  std::wstring path(const std::wstring& leaf) const { return dir_.path() + leaf; }
  bool Intact() const { return kivo_test::TreeContents(dir_.path()) == before_; }

 private:
  ScopedTempDir dir_;
  std::map<std::wstring, std::string> before_;
};

// Wine cannot make a link from the Windows side: a Unix symbolic link inside
// the prefix's drive_c is how it shows a junction or a symbolic link (to a
// folder as a directory with a reparse point, to a file as a plain file).
// Under Wine the shell's deletion empties the folder a folder link points
// to, and DeleteFileW on a file link deletes the file it points to.  The
// targets lie in the all-users application data folder, where a standard
// user may put a link that an elevated uninstall meets.
TEST_F(ShellCleanupTest, NothingBehindALinkIsTouchedAndTheRestGoes) {
  enum Call { kShellDeletePath, kDeleteClientFiles };
  const struct {
    const char* label;
    Call call;
    const wchar_t* link;       // below the target; empty: the target itself
    const wchar_t* points_to;  // below the foreign folder
    std::vector<std::wstring> gone;  // below the target, free of links
    bool deep = false;               // the target holds a tree whose paths exceed MAX_PATH
  } cases[] = {
      {"a folder link in the target", kShellDeletePath, L"\\Shared", L"\\data",
       {L"\\settings.ini", L"\\Logs", L"\\Cache"}},
      {"a file link in the target", kShellDeletePath, L"\\linked.dat", L"\\alone.dat",
       {L"\\settings.ini", L"\\Logs", L"\\Cache"}},
      {"a folder link deep in the tree", kShellDeletePath, L"\\Cache\\\x0434\x0430\x043D\x043D\x044B\x0435\\deep",
       L"\\data",
       {L"\\settings.ini", L"\\Logs", L"\\Cache\\\x0434\x0430\x043D\x043D\x044B\x0435\\\x6587\x4EF6.bin",
        L"\\Cache\\\x0434\x0430\x043D\x043D\x044B\x0435\\empty"}},
      {"the target is a folder link", kShellDeletePath, L"", L"\\data", {}},
      {"the application folder's kivo.exe is a file link", kDeleteClientFiles, L"\\kivo.exe", L"\\alone.dat",
       {L"\\settings.ini", L"\\Logs", L"\\Cache"}},
      // Wine shows a dangling link to no Windows call, and its folder cannot
      // be removed, so the folder stays.
      {"a dangling link in the target", kShellDeletePath, L"\\gone", L"\\no such folder",
       {L"\\settings.ini", L"\\Logs", L"\\Cache"}},
      // Wine tells no final path longer than MAX_PATH.
      {"a folder link deeper than MAX_PATH", kShellDeletePath, kDeepLink.c_str(), L"\\data",
       {L"\\settings.ini", L"\\Logs", L"\\Cache"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ForeignFiles foreign;
    const std::wstring target = SpecialFolder(CSIDL_COMMON_APPDATA) + ScratchLeaf(L"links");
    if (c.link[0] != L'\0') {
      ASSERT_TRUE(MakeDirs(target));
      MakeTree(target);
    }
    if (c.deep) MakeDeepTree(target);
    // Made last, so that it goes first: the fixture's removal of the
    // target would reach through it.
    const ScopedUnixLink link((c.deep ? L"\\\\?\\" : L"") + target + c.link, foreign.path(c.points_to));
    ASSERT_TRUE(link.made());

    const bool gone = c.call == kShellDeletePath ? ShellDeletePath(Utf16ToUtf8(target))
                                                 : DeleteClientFiles(Utf16ToUtf8(target).c_str());
    EXPECT_FALSE(gone) << "a target that held a link counts as not removed";
    EXPECT_TRUE(foreign.Intact()) << "what a link points to was changed";
    for (const std::wstring& leaf : c.gone) {
      EXPECT_FALSE(PathExists(target + leaf)) << Utf16ToUtf8(leaf) << " beside the link was left";
    }
  }
}

// Makes `folder` the current directory while it lives.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::wstring& folder) {
    wchar_t saved[MAX_PATH] = L"";
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    saved_ = saved;
    changed_ = ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
  }
  ~ScopedCurrentDirectory() { ::SetCurrentDirectoryW(saved_.c_str()); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
  bool changed() const { return changed_; }

 private:
  std::wstring saved_;
  bool changed_ = false;
};

// Joined to an empty folder, the executable's leaf alone would name
// "\kivo.exe" at the root of the current drive.  The test's own prefix
// drive is made the current one, so that a deletion there shows on a file
// that is no client's.
TEST_F(ShellCleanupTest, NoApplicationFolderMeansNothingToDelete) {
  const std::wstring drive_root = L"C:\\";
  const ScopedCurrentDirectory at_root(drive_root);
  ASSERT_TRUE(at_root.changed());
  const ScopedPathAside sentinel(drive_root + L"kivo.exe");
  const struct {
    const char* label;
    const char* application_dir;
  } cases[] = {{"null", nullptr}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(WriteFileBytes(sentinel.path(), "MZ another program's"));

    EXPECT_TRUE(DeleteClientFiles(c.application_dir));
    EXPECT_TRUE(PathExists(sentinel.path())) << "the drive root's kivo.exe was deleted";
  }
}

}  // namespace
