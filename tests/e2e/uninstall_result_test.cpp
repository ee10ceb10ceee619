// The end of a run: the result text, the deletion of its own file, the exit
// code, and what the process consists of while it works.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "support/win/scope_exit.h"
#include "support/win/win.h"

#include <shlobj.h>

#include "common/client_installation.h"
#include "common/files.h"
#include "common/missing_shell_folder.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/unix_links.h"
#include "common/uninstaller_driver.h"
#include "e2e/uninstall_fixture.h"

namespace kivo_test {
namespace {

using UninstallResultTest = UninstallTest;
using Condition = std::function<std::shared_ptr<void>(ClientInstallation&)>;

// The key's access list keeps everything but the right to delete it, until
// the returned object goes.
std::shared_ptr<void> DenyRemoval(const std::wstring& key) {
  EXPECT_TRUE(SetRegKeyAccess(HKEY_CURRENT_USER, key, KEY_READ | KEY_WRITE | WRITE_DAC));
  using Restore = ktl::scope_exit<std::function<void()>>;
  return std::make_shared<Restore>([key] { SetRegKeyAccess(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS); });
}

// Joins both lists and returns them in the sequence of `order`, because the tests compare vectors,
// where order counts. With labels {A}, more {C, B} and order {A, B, C} the result is {A, B, C}. A
// label that `order` lacks is dropped without notice, so the labels in the cases must be spelled
// as in Everything().
std::vector<std::wstring> Plus(std::vector<std::wstring> labels, const std::vector<std::wstring>& more,
                               const std::vector<std::wstring>& order) {
  labels.insert(labels.end(), more.begin(), more.end());
  std::vector<std::wstring> sorted;
  for (const auto& label : order) {
    for (const auto& l : labels) {
      if (l == label) sorted.push_back(l);
    }
  }
  return sorted;
}

// Each case installs afresh, spoils at most one thing, and then checks the result text together
// with what is left, so a box that claims too much or too little shows up against the real state.
TEST_F(UninstallResultTest, ResultTextTellsWhetherEverythingWasFoundAndRemoved) {
  struct Case {
    const char* label;
    // Null where the installation is left as it is; otherwise run after Install(), and what it
    // returns is kept until the checks are done.
    Condition condition;
    std::wstring box;
    std::vector<std::wstring> left_behind;  // client things that stay
  };
  const Case cases[] = {
      {"everything there and removed", nullptr, kAllFoundBox, {}},
      {"nothing of the client in the special folders: all located", [](ClientInstallation&) {
         // Things that are already gone do not count as not found: the folders themselves can
         // still be located, so the expected box stays the one for everything found.
         for (int csidl : {CSIDL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS,
                           CSIDL_PROGRAM_FILES}) {
           RemoveTree(SpecialFolder(csidl) + L"\\Kivo");
         }
         RemoveTree(SpecialFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Kivo.lnk");
         // Nothing to hold or undo; the next case installs again.
         return std::shared_ptr<void>();
       },
       kAllFoundBox, {}},
      {"the user's Start menu folder cannot be located", [](ClientInstallation& install) {
         // The shared_ptr<void> still remembers the real type's destructor, so the shell folder's
         // setting is held for as long as the pointer lives.
         return std::shared_ptr<void>(std::make_shared<ScopedMissingShellFolder>(
             L"Programs", install.scratch() + L"\\no such folder\\Programs"));
       },
       kNotAllFoundBox, {L"Programs\\Kivo"}},
      {"a file in a client folder is held open", [](ClientInstallation&) {
         return ExpectHeldOpen(SpecialFolder(CSIDL_APPDATA) + L"\\Kivo\\Kivo.lnk");
       },
       kNotAllFoundBox, {L"AppData\\Kivo"}},
      {"the client's executable in the application folder is held open", [](ClientInstallation& install) {
         // The folder is expected to stay as well, since a folder that still holds a file cannot
         // be removed.
         return ExpectHeldOpen(install.application_dir() + L"\\kivo.exe");
       },
       kNotAllFoundBox, {L"application folder\\kivo.exe", L"application folder"}},
      {"a registration whose key may not be removed", [](ClientInstallation&) {
         return DenyRemoval(L"Software\\Classes\\Kivo.Content");
       },
       kNotAllFoundBox, {L"HKCU\\Software\\Classes\\Kivo.Content"}},
      {"the application folder cannot be located: its root is on a drive that is not there",
       [](ClientInstallation& install) {
         install.SetSetting(L"UserSettingsPath", MissingDrive() + L"\\profile");
         return std::shared_ptr<void>();
       },
       kNotAllFoundBox, {L"application folder\\kivo.exe", L"application folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    // Lives to the end of this pass of the loop: the condition has to hold through the run and the
    // checks, and is released before the next case installs.
    std::shared_ptr<void> held = c.condition ? c.condition(install()) : nullptr;
    const std::vector<std::wstring> expected_left =
        Plus(install().Survivors(), c.left_behind, install().Everything());

    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    // Yes to the question whether to uninstall, then OK to the box with the result.
    options.answers = {IDYES, IDOK};
    const RunResult run = RunUninstaller(options);

    EXPECT_EQ(run.Summaries(), (std::vector<std::wstring>{kConfirmBox, c.box}));
    EXPECT_EQ(install().Present(), expected_left);
  }
}

// A standard user may create folders in C:\ProgramData, which an elevated
// uninstall removes: a link put in the client's folders must not lead the
// run to another program's files.  Wine cannot make a link from the Windows
// side; a Unix symbolic link inside the prefix's drive_c is how it shows one.
TEST_F(UninstallResultTest, ALinkInTheClientsFoldersIsNeverFollowed) {
  const struct {
    const char* label;
    // A plain function pointer is enough, as the lambdas capture nothing; the path depends on the
    // installation and so is worked out only after Install().
    std::wstring (*link)(const ClientInstallation&);
    const wchar_t* points_to;  // below the other program's folder
    std::vector<std::wstring> left_behind;
  } cases[] = {
      {"a folder link in the all-users application data folder's Kivo",
       [](const ClientInstallation&) { return SpecialFolder(CSIDL_COMMON_APPDATA) + L"\\Kivo\\Shared"; },
       L"\\data", {L"CommonAppData\\Kivo"}},
      {"the application folder's kivo.exe is a file link",
       [](const ClientInstallation& install) { return install.application_dir() + L"\\kivo.exe"; },
       L"\\data\\tool.exe", {L"application folder\\kivo.exe", L"application folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    const std::wstring other = install().scratch() + L"\\other program";
    ASSERT_TRUE(MakeDirs(other + L"\\data"));
    ASSERT_TRUE(WriteFileBytes(other + L"\\data\\tool.exe", "MZ another program"));
    ASSERT_TRUE(WriteFileBytes(other + L"\\data\\settings.ini", "[other]\r\n"));
    // Taken before the link exists, so the comparison after the run covers names and contents as
    // they were first written.
    const auto before = TreeContents(other);
    // In the second case this is the path of the client's own kivo.exe, which has to make way
    // before a link can take its name.
    const std::wstring link_path = c.link(install());
    ::DeleteFileW(link_path.c_str());
    // After the installation, so that it goes first: the installation's
    // removal of its folders would reach through it.
    const ScopedUnixLink link(link_path, other + c.points_to);
    ASSERT_TRUE(link.made());
    const std::vector<std::wstring> expected_left =
        Plus(install().Survivors(), c.left_behind, install().Everything());

    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.answers = {IDYES, IDOK};
    const RunResult run = RunUninstaller(options);

    // A link that is left in place counts as something not removed, hence the box for an
    // incomplete result.
    EXPECT_EQ(run.Summaries(), (std::vector<std::wstring>{kConfirmBox, kNotAllFoundBox}));
    EXPECT_TRUE(TreeContents(other) == before) << "the other program's files were changed";
    EXPECT_EQ(install().Present(), expected_left);
  }
}

// The shell may answer for the roaming folder with an empty text (Wine
// does when the folder's registry value is empty).  The client's folders
// built from it are then unknown, not "\KivoInstall" and "\Kivo" at the
// root of the current drive: nothing there is made or removed, and the
// result says that not everything was found.
TEST_F(UninstallResultTest, AnEmptyShellAnswerForTheRoamingFolderLeavesTheDrivesRootAlone) {
  wchar_t system_folder[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
  const std::wstring root = std::wstring(system_folder).substr(0, 3);  // the drive's root
  const std::wstring decoy = root + L"KivoInstall";
  const struct {
    const char* label;
    std::wstring args;
    std::vector<int> answers;
    std::vector<std::wstring> boxes;
    DWORD exit_code;
    bool decoy;  // another program's "KivoInstall" at the root
  } cases[] = {
      {"with the result box", L"", {IDYES, IDOK}, {kConfirmBox, kNotAllFoundBox}, 1, false},
      {"silent, with -wait", L"-no_confirm -wait", {}, {}, 1603, false},
      {"silent, with -wait, another program's folder at the root", L"-no_confirm -wait", {}, {}, 1603, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    // Empty counts as absent: the root comes from the shell.
    install().SetSetting(L"UserSettingsPath", L"");
    const ScopedMissingShellFolder empty(L"AppData", L"");
    RemoveTree(root + L"Kivo");
    RemoveTree(decoy);
    if (c.decoy) {
      ASSERT_TRUE(MakeDirs(decoy));
      ASSERT_TRUE(WriteFileBytes(decoy + L"\\kivo.exe", "MZ another program"));
    }

    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    // On the drive whose root is looked at (the test's own folder may be on
    // a drive outside the prefix).
    options.cwd = install().bin_dir();
    options.args = c.args;
    options.answers = c.answers;
    const RunResult run = RunUninstaller(options);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.Summaries(), c.boxes);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.log;
    EXPECT_NE(run.log.find("Application directory could not be located, it is not deleted."), std::string::npos)
        << run.log;
    EXPECT_FALSE(PathExists(root + L"Kivo")) << "a data folder was made at the root";
    if (c.decoy) {
      EXPECT_TRUE(PathExists(decoy + L"\\kivo.exe")) << "the other program's kivo.exe was removed";
    } else {
      EXPECT_FALSE(PathExists(decoy)) << "an application folder was made at the root";
    }
    RemoveTree(decoy);
  }
}

TEST_F(UninstallResultTest, SchedulesItsOwnDeletionAndEndsWithOneWhileItsFileStays) {
  ASSERT_TRUE(Install());
  RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
  // Without the question no box appears, so no answers are given.
  options.args = L"-no_confirm";
  const RunResult run = RunUninstaller(options);

  // Code 1 goes with the program's own file still being there at the end, which the next two
  // checks confirm.
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(PathExists(options.exe));
  EXPECT_TRUE(ScheduledForDeletion(options.exe)) << "its own file is listed for deletion at the next restart";
}

TEST_F(UninstallResultTest, HasTwoThreadsOfItsOwnWhileItAsks) {
  // Wine may give a process with a message box threads of its own; the
  // smallest such program shows how many.
  int baseline = -1;
  {
    ChildProcess box_program = ChildProcess::Start(HelperPath(L"message_box"), L"");
    ASSERT_TRUE(box_program);
    // Asks up to 1000 times with 10 ms between, about ten seconds, and stops as soon as a count
    // has been taken.
    for (int i = 0; i < 1000 && baseline < 0; ++i) {
      if (HWND box = FindMessageBox(L"Kivo baseline")) {
        const Dialog dialog = ReadMessageBox(box);
        // Counted before the box is answered, because the answer lets the program go on and end.
        baseline = ThreadCount(dialog.process_id);
        AnswerMessageBox(box, IDOK);
      } else {
        ::Sleep(10);
      }
    }
    box_program.Wait(10000);
  }
  // Still -1 if the box never appeared; the difference below would then mean nothing.
  ASSERT_GT(baseline, 0);

  ASSERT_TRUE(Install());
  int threads = -1;
  RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
  options.answers = {IDNO};
  // Called while the box is up, which is the moment to count. Only the first box sets the number,
  // and `threads` is captured by reference, so it must outlive the run.
  options.on_dialog = [&](const Dialog& dialog) {
    if (threads < 0) threads = ThreadCount(dialog.process_id);
  };
  const RunResult run = RunUninstaller(options);
  ASSERT_EQ(run.dialogs.size(), 1u);
  // Both counts include a main thread and whatever Wine adds for a message box, so these cancel
  // out: a baseline of 3 and an uninstaller with 4 give 1, the worker.
  EXPECT_EQ(threads - baseline, 1) << "the main thread and the global queue's worker, no more (baseline "
                                   << baseline << ", uninstaller " << threads << ")";
}

}  // namespace
}  // namespace kivo_test
