// Started from the client's install folder, the uninstaller hands the work
// to a copy of itself in a new folder of its own below the temporary
// folder, once and only once, and never to anything else: not to what
// waits at a path, not through a link, not to what a racing program puts
// at the copy's path.  Where no copy can be made and started safely, it
// starts nothing, removes nothing and ends with exit code 2.
//
// Links: Wine cannot make a link from the Windows side (mklink and
// CreateSymbolicLinkW make nothing), so the links here are Unix links made
// inside the test's prefix (common/unix_links.h); Wine shows one to a folder
// as a directory with a reparse point, one to a file as a plain file, and
// either in GetFinalPathNameByHandleW.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_installation.h"
#include "common/command_line.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "common/uninstaller_driver.h"
#include "common/unix_links.h"
#include "e2e/process_start.h"
#include "e2e/uninstall_fixture.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"
#include "support/win/unique_handle.h"

#include <aclapi.h>
#include <sddl.h>

namespace kivo_test {
namespace {

constexpr DWORD kRunTimeoutMs = 30000;
constexpr char kNotStarted[] = "Temporary copy not started";
// Given to the first instance, and so to whatever it starts: a sleeper
// started with it would stay for minutes, and be seen.
constexpr wchar_t kSleeperArguments[] = L"150000";

// The fixed path that the copy had before it got a folder of its own.
std::wstring OldCopyPath() { return TempFolder() + L"kivoUninstall.exe"; }

std::vector<std::wstring> Entries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  kivo_test::ForEachEntry(folder, L"*", [&](const WIN32_FIND_DATAW& entry) { names.push_back(entry.cFileName); });
  std::sort(names.begin(), names.end());
  return names;
}

bool IsOneOf(const std::wstring& path, const std::vector<std::wstring>& paths) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::wstring& p) { return kivo::SameWindowsPath(p, path); });
}

// Whether `path` is a copy's path below `temp` (with its trailing backslash).
bool IsCopyBelow(const std::wstring& path, const std::wstring& temp) {
  const std::wstring folder = FolderOf(path);
  const std::wstring prefix = temp + L"kivoUninstall-";
  return kivo::SameWindowsPath(path, folder + L"\\kivoUninstall.exe") && folder.size() == prefix.size() + 16 &&
         kivo::SameWindowsPath(folder.substr(0, prefix.size()), prefix);
}

// The access list of a file or folder, in the system's text form.
std::wstring AccessList(const std::wstring& path) {
  ktl::unique_hlocal_ptr<void> descriptor;
  PACL list = nullptr;  // inside the descriptor
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                              nullptr, descriptor.put()) != ERROR_SUCCESS) {
    return L"(unreadable)";
  }
  ktl::unique_hlocal_ptr<wchar_t> text;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, text.put(), nullptr)) {
    return L"(no text)";
  }
  return text.get();
}

// The user this test runs as, as a SID in text.
std::wstring UserSid() {
  ktl::unique_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return L"";
  char buffer[256] = {};
  DWORD size = sizeof(buffer);
  ktl::unique_hlocal_ptr<wchar_t> text;
  if (!::GetTokenInformation(token.get(), TokenUser, buffer, size, &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, text.put())) {
    return L"";
  }
  return text.get();
}

// The rights of a copy's folder: a protected list for the user, SYSTEM and
// the Administrators; "%s" stands for the user.
constexpr wchar_t kCopyFolderRights[] = L"D:P(A;OICI;FA;;;%s)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The access list that a folder made in `parent` with `rights` (null: the
// default ones) shows.  Wine 8 keeps no access lists of files: it shows one
// made from the Unix mode bits, which it sets from the rights given.
std::wstring RightsAsStored(const std::wstring& parent, const wchar_t* rights) {
  const std::wstring folder = parent + L"\\" + ScratchName(L"rights");
  ktl::unique_hlocal_ptr<void> descriptor;
  if (rights != nullptr) {
    std::wstring text = rights;
    text.replace(text.find(L"%s"), 2, UserSid());
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, descriptor.put(),
                                                                nullptr)) {
      return L"(no descriptor)";
    }
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor.get(), FALSE};
  if (!::CreateDirectoryW(folder.c_str(), rights ? &attributes : nullptr)) return L"(no folder)";
  const std::wstring list = AccessList(folder);
  ::RemoveDirectoryW(folder.c_str());
  return list;
}

// The image of the first process that showed a box.
// Enough for the headers of the programs here (their SizeOfHeaders is 0x400).
constexpr size_t kImageHeaderBytes = 0x400;

struct CopySeen {
  std::wstring image;
  std::string headers;  // of the image the asking process runs, read from its memory
  ProcessStart start;
};

class UninstallRelocationTest : public UninstallTest {
 protected:
  // Started from the install folder, noting in `seen` what asked first.
  RunOptions FromTheInstallFolder(CopySeen* seen) const {
    RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
    options.on_dialog = [seen](const Dialog& dialog) {
      if (seen->image.empty()) {
        seen->image = ProcessImagePath(dialog.process_id);
        seen->headers = ProcessImageBytes(dialog.process_id, kImageHeaderBytes);
        seen->start = ReadProcessStart(dialog.process_id);
      }
    };
    return options;
  }
};

TEST_F(UninstallRelocationTest, FromTheInstallFolderTheTemporaryCopyDoesTheWork) {
  struct Case {
    const char* label;
    std::wstring args;
    std::vector<int> answers;
    std::vector<std::wstring> boxes;
  };
  const Case cases[] = {
      {"the copy asks, with the same argument string",
       L"-keep caf\x00E9 \"two  words\"", {IDYES, IDOK}, {kConfirmBox, kAllFoundBox}},
      {"-no_confirm reaches the copy", L"-no_confirm", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());

    CopySeen seen;
    RunOptions options = FromTheInstallFolder(&seen);
    options.args = c.args;
    options.answers = c.answers;
    const RunResult run = RunUninstaller(options);
    const std::vector<std::wstring> copies = TemporaryCopies();

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.exit_code, 0u) << "the first instance ends once the copy runs\n" << run.log;
    EXPECT_EQ(run.instances, 2);
    EXPECT_EQ(run.Summaries(), c.boxes);
    for (const Dialog& dialog : run.dialogs) EXPECT_NE(dialog.process_id, run.process_id);
    ASSERT_EQ(copies.size(), 1u) << "one new folder with one copy";
    EXPECT_TRUE(IsCopyBelow(copies[0], TempFolder())) << Utf16ToUtf8(copies[0]);
    EXPECT_TRUE(ReadFileBytes(copies[0]) == ReadFileBytes(DistPath(L"kivoUninstall.exe")));
    EXPECT_TRUE(ScheduledForDeletionInOrder(copies[0], FolderOf(copies[0])))
        << "the copy, then its folder, go at the next restart";
    EXPECT_EQ(AccessList(FolderOf(copies[0])), RightsAsStored(install().scratch(), kCopyFolderRights))
        << "the user, SYSTEM and the Administrators only";
    EXPECT_NE(AccessList(FolderOf(copies[0])), RightsAsStored(install().scratch(), nullptr))
        << "the rights of any new folder";
    if (!c.boxes.empty()) {
      EXPECT_TRUE(kivo::SameWindowsPath(seen.image, copies[0])) << Utf16ToUtf8(seen.image);
      ASSERT_TRUE(seen.start.read);
      EXPECT_EQ(std::wstring(ArgumentString(seen.start.command_line.c_str())), c.args);
      EXPECT_TRUE(kivo::SameWindowsPath(seen.start.current_directory, TempFolder()))
          << Utf16ToUtf8(seen.start.current_directory);
    }
    EXPECT_EQ(install().Present(), install().Survivors()) << "the copy removed the client";
  }
}

TEST_F(UninstallRelocationTest, NeverRelocatesASecondTime) {
  struct Case {
    const char* label;
    std::wstring install_dir;  // the setting; the program runs from the scratch tree's bin folder
    bool relocates;
  };
  std::wstring temp = TempFolder();
  temp.pop_back();  // as a client would store it, without the trailing backslash
  const Case cases[] = {
      {"an empty install folder matches every path, yet nothing moves", L"", false},
      {"the copy's own path holds the install folder: the copy stays", temp, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    install().SetSetting(L"InstallDir", c.install_dir);

    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.answers = {IDNO};
    options.timeout_ms = kRunTimeoutMs;
    const RunResult run = RunUninstaller(options);

    ASSERT_FALSE(run.timed_out) << "copies kept starting copies";
    ASSERT_EQ(run.Summaries(), std::vector<std::wstring>{kConfirmBox});
    EXPECT_EQ(run.dialogs[0].process_id != run.process_id, c.relocates);
    EXPECT_EQ(run.exit_code, c.relocates ? 0u : 1u);
    EXPECT_EQ(install().Present(), install().Everything());
  }
}

// What may wait at the copy's old fixed path, %TEMP%\kivoUninstall.exe, is
// never written, never started and never in the way: the copy goes to a
// new folder, and the relocation works.  The foreign program is a sleeper,
// which, were it started with the arguments, would stay and be seen.
TEST_F(UninstallRelocationTest, WhatWaitsAtTheOldCopyPathIsNeverWrittenNorStarted) {
  enum class Old { kLinkToAFile, kDanglingLink, kHardLink, kRunning, kOpenWithoutSharing, kReadOnly };
  struct Case {
    const char* label;
    Old old;
  };
  const Case cases[] = {
      {"a link to another program's file", Old::kLinkToAFile},
      {"a link to a file that does not exist", Old::kDanglingLink},
      {"a second name (a hard link) of another program's file", Old::kHardLink},
      {"an older copy that still runs", Old::kRunning},
      {"a file open in another program without sharing", Old::kOpenWithoutSharing},
      {"a stale copy that is read-only", Old::kReadOnly},
  };
  const std::wstring old_path = OldCopyPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    ScopedTempDir elsewhere(L"foreign");
    // The file whose bytes must survive: the link's target, or the file at
    // the old path itself.
    const bool through_a_name = c.old == Old::kLinkToAFile || c.old == Old::kDanglingLink || c.old == Old::kHardLink;
    const std::wstring watched = through_a_name ? elsewhere.path() + L"\\other.exe" : old_path;
    if (c.old != Old::kDanglingLink) {
      ASSERT_TRUE(::CopyFileW(HelperPath(L"sleeper").c_str(), watched.c_str(), FALSE));
    }
    const std::string foreign_bytes = ReadFileBytes(watched);

    std::unique_ptr<ScopedUnixLink> link;
    ChildProcess running;
    std::shared_ptr<void> holder;
    switch (c.old) {
      case Old::kLinkToAFile:
      case Old::kDanglingLink:
        link = std::make_unique<ScopedUnixLink>(old_path, watched);
        ASSERT_TRUE(link->made());
        break;
      case Old::kHardLink:
        ASSERT_TRUE(RunUnixScript("ln -- " + ShellQuoted(UnixPath(watched)) + " " + ShellQuoted(UnixPath(old_path))));
        break;
      case Old::kRunning:
        running = ChildProcess::Start(old_path, kSleeperArguments);
        ASSERT_TRUE(running);
        break;
      case Old::kOpenWithoutSharing:
        holder = HoldOpenWithoutSharing(old_path);
        ASSERT_TRUE(holder);
        break;
      case Old::kReadOnly:
        ASSERT_TRUE(::SetFileAttributesW(old_path.c_str(), FILE_ATTRIBUTE_READONLY));
        break;
    }

    CopySeen seen;
    RunOptions options = FromTheInstallFolder(&seen);
    options.args = kSleeperArguments;
    options.answers = {IDNO};
    options.timeout_ms = kRunTimeoutMs;
    const RunResult run = RunUninstaller(options);
    std::vector<DWORD> started = ProcessesByPath(old_path);
    if (through_a_name) {
      const std::vector<DWORD> through_the_link = ProcessesByPath(watched);
      started.insert(started.end(), through_the_link.begin(), through_the_link.end());
    }
    if (running) started.erase(std::remove(started.begin(), started.end(), running.pid()), started.end());
    const std::vector<std::wstring> copies = TemporaryCopies();
    holder.reset();
    running.Terminate();
    ::SetFileAttributesW(old_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool watched_exists = PathExists(watched);
    const std::string watched_bytes = ReadFileBytes(watched);
    link.reset();
    if (!through_a_name || c.old == Old::kHardLink) ::DeleteFileW(old_path.c_str());

    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out) << "a program it started did not end\n" << run.DescribeDialogs();
    EXPECT_TRUE(started.empty()) << "the program at the old path was started";
    if (c.old == Old::kDanglingLink) {
      EXPECT_FALSE(watched_exists) << "the copy was written through the link";
    } else {
      EXPECT_TRUE(watched_bytes == foreign_bytes) << "the foreign program was changed";
    }
    EXPECT_EQ(run.exit_code, 0u) << run.log;
    EXPECT_EQ(run.Summaries(), std::vector<std::wstring>{kConfirmBox}) << "the copy asks";
    if (!run.dialogs.empty()) {
      EXPECT_NE(run.dialogs[0].process_id, run.process_id);
    }
    EXPECT_TRUE(IsOneOf(seen.image, copies) && IsCopyBelow(seen.image, TempFolder())) << Utf16ToUtf8(seen.image);
    EXPECT_EQ(install().Present(), install().Everything());
  }
}

// Any ordinary temporary folder works: the copy's folder is made where the
// temporary folder really is, and every check is on what was made there.
// Started from the install folder, the uninstall runs to its end.
TEST_F(UninstallRelocationTest, AnyOrdinaryTemporaryFolderWorks) {
  enum class Temp { kLink, kBehindALink, kShortName };
  struct Case {
    const char* label;
    Temp temp;
  };
  const Case cases[] = {
      {"the temporary folder is a link to another folder", Temp::kLink},
      {"a folder on the way to the temporary folder is a link (a profile moved by a junction)", Temp::kBehindALink},
      {"the temporary folder in its 8.3 short form, as Windows sets it for a long user name", Temp::kShortName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    ScopedTempDir scratch(L"temp_forms");
    const std::wstring target = scratch.path() + L"\\elsewhere with a long name";
    const wchar_t* const below_link = c.temp == Temp::kBehindALink ? L"\\inner" : L"";
    ASSERT_TRUE(MakeDirs(target + below_link));
    std::unique_ptr<ScopedUnixLink> link;
    std::wstring temp;
    if (c.temp == Temp::kShortName) {
      wchar_t short_name[MAX_PATH] = {};
      const DWORD length = ::GetShortPathNameW(target.c_str(), short_name, MAX_PATH);
      ASSERT_TRUE(length > 0 && length < MAX_PATH);
      temp = short_name;
      ASSERT_FALSE(kivo::SameWindowsPath(temp, target)) << "no short name to test with: " << Utf16ToUtf8(temp);
    } else {
      link = std::make_unique<ScopedUnixLink>(scratch.path() + L"\\temp_link", target);
      ASSERT_TRUE(link->made());
      temp = link->path() + below_link;
      ASSERT_TRUE(IsLink(temp));
    }

    RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
    options.args = L"-no_confirm -wait";
    options.environment = {{L"TMP", temp}, {L"TEMP", temp}};
    options.timeout_ms = kRunTimeoutMs;
    const RunResult run = RunUninstaller(options);
    const std::vector<std::wstring> made = Entries(target + below_link);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.exit_code, 0u) << run.log;
    EXPECT_EQ(run.log.find(kNotStarted), std::string::npos) << run.log;
    EXPECT_EQ(run.instances, 2);
    EXPECT_EQ(install().Present(), install().Survivors()) << "the copy removed the client";
    EXPECT_EQ(made.size(), 1u) << "one copy's folder where the temporary folder really is";
    for (const std::wstring& name : made) {
      EXPECT_EQ(name.rfind(L"kivoUninstall-", 0), 0u) << Utf16ToUtf8(name);
      RemoveTree(target + below_link + L"\\" + name);
    }
  }
}

// A program of the same user that, for every new entry of the uninstaller
// in the temporary folder, moves the temporary folder away and puts the
// sleeper at the copy's path (tests/helpers/copy_swapper).  Whoever wins
// the race, the sleeper never runs, and the first instance ends with 0 only
// when its own copy runs.
TEST_F(UninstallRelocationTest, AProgramRacingForTheCopysPathNeverGetsItStarted) {
  constexpr int kRaces = 9;
  ASSERT_TRUE(Install());
  ScopedTempDir race(L"race");
  const std::wstring temp = race.path() + L"\\temp";
  const std::wstring record = race.path() + L"\\swaps.txt";
  ASSERT_TRUE(MakeDirs(temp));
  const std::string foreign_bytes = ReadFileBytes(HelperPath(L"sleeper"));
  const std::string own_bytes = ReadFileBytes(DistPath(L"kivoUninstall.exe"));
  ChildProcess swapper = ChildProcess::StartWhenReady(
      HelperPath(L"copy_swapper"),
      L"\"" + temp + L"\" \"" + HelperPath(L"sleeper") + L"\" \"" + record + L"\" {ready}", {}, 10000);
  ASSERT_TRUE(swapper);

  int copies_run = 0, refused = 0;
  for (int i = 0; i < kRaces; ++i) {
    SCOPED_TRACE("race " + std::to_string(i + 1));
    CopySeen seen;
    RunOptions options = FromTheInstallFolder(&seen);
    options.args = kSleeperArguments;
    options.answers = {IDNO};
    options.environment = {{L"TMP", temp}, {L"TEMP", temp}};
    options.timeout_ms = kRunTimeoutMs;
    const RunResult run = RunUninstaller(options);
    std::vector<std::wstring> foreign_running;
    ForEachProcess([&](const PROCESSENTRY32W& entry) {
      const std::wstring image = ProcessImagePath(entry.th32ProcessID);
      const bool below = _wcsnicmp(image.c_str(), race.path().c_str(), race.path().size()) == 0;
      if (below && ReadFileBytes(image) == foreign_bytes) foreign_running.push_back(image);
    });

    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out) << "a program it started did not end: the foreign one?\n" << run.DescribeDialogs();
    EXPECT_TRUE(foreign_running.empty()) << "the foreign program runs: " << Utf16ToUtf8(foreign_running[0]);
    for (DWORD code : run.exits) EXPECT_NE(code, STILL_ACTIVE);
    ASSERT_TRUE(run.exit_code == 0u || run.exit_code == 2u) << run.exit_code << "\n" << run.log;
    const bool copy_asked = run.Summaries() == std::vector<std::wstring>{kConfirmBox};
    EXPECT_EQ(run.exit_code == 0u, copy_asked) << "exit code 0 only when its own copy runs\n"
                                               << run.log << run.DescribeDialogs();
    if (copy_asked) {
      EXPECT_NE(run.dialogs[0].process_id, run.process_id);
      // From its memory: the swapper may have put another file at the name
      // since the copy started.
      EXPECT_TRUE(!seen.headers.empty() && seen.headers == own_bytes.substr(0, kImageHeaderBytes))
          << "what asked is not the uninstaller";
      ++copies_run;
    }
    if (run.exit_code == 2u) {
      EXPECT_NE(run.log.find(kNotStarted), std::string::npos) << run.log;
      ++refused;
      std::printf("race %d: %s", i + 1, run.log.substr(run.log.find(kNotStarted)).c_str());
    }
    EXPECT_EQ(install().Present(), install().Everything());
  }
  swapper.Terminate();
  const std::string swaps = ReadFileBytes(record);
  std::printf("%d races: %d copies ran, %d refused; the swapper's record:\n%s", kRaces, copies_run, refused,
              swaps.c_str());
  EXPECT_NE(swaps.find("swapped"), std::string::npos) << "the swapper never swapped";
}

// A temporary folder whose copy path would not fit the start (MAX_PATH):
// the copy path is the folder, "\kivoUninstall-", 16 digits and
// "\kivoUninstall.exe", 49 units more than the folder without its trailing
// backslash.
TEST_F(UninstallRelocationTest, ATemporaryFolderTooLongForTheStartStopsTheRelocation) {
  constexpr size_t kCopyPathExtra = 49;
  struct Case {
    const char* label;
    size_t length;  // of the temporary folder, without its trailing backslash
    bool relocates;
  };
  const Case cases[] = {
      {"the longest whose copy path fits", MAX_PATH - 1 - kCopyPathExtra, true},
      {"one unit longer", MAX_PATH - kCopyPathExtra, false},
      {"so long that a copy at its old fixed path would not start either", 245, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    ScopedTempDir scratch(L"long");
    std::wstring temp = scratch.path();
    ASSERT_GE(c.length, temp.size() + 2);
    for (size_t rest = c.length - temp.size(); rest > 0;) {
      // Folders of at most 100 units, none left with a name of nothing.
      size_t part = std::min<size_t>(rest, 101);
      if (rest - part == 1) --part;
      temp += L"\\" + std::wstring(part - 1, L'd');
      rest -= part;
    }
    ASSERT_EQ(temp.size(), c.length);
    ASSERT_TRUE(MakeDirs(temp));

    CopySeen seen;
    RunOptions options = FromTheInstallFolder(&seen);
    options.answers = {IDNO};
    options.environment = {{L"TMP", temp}, {L"TEMP", temp}};
    options.timeout_ms = kRunTimeoutMs;
    const RunResult run = RunUninstaller(options);

    ASSERT_TRUE(run.started && !run.timed_out);
    if (c.relocates) {
      EXPECT_EQ(run.exit_code, 0u) << run.log;
      ASSERT_EQ(run.Summaries(), std::vector<std::wstring>{kConfirmBox});
      EXPECT_TRUE(IsCopyBelow(seen.image, temp + L"\\")) << Utf16ToUtf8(seen.image);
      EXPECT_EQ(seen.image.size(), MAX_PATH - 1u);
    } else {
      EXPECT_EQ(run.exit_code, 2u) << run.log;
      EXPECT_NE(run.log.find(kNotStarted), std::string::npos) << run.log;
      EXPECT_TRUE(run.dialogs.empty()) << run.DescribeDialogs();
      EXPECT_EQ(Entries(temp), std::vector<std::wstring>{}) << "something was made in the temporary folder";
    }
    EXPECT_EQ(install().Present(), install().Everything());
  }
}

}  // namespace
}  // namespace kivo_test
