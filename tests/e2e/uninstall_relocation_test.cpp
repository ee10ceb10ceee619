// Started from the client's install folder, the uninstaller hands the work
// to a copy of itself in the temporary folder, once and only once, and
// never to anything else that is found at the copy's path.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "common/client_installation.h"
#include "common/paths.h"
#include "common/uninstaller_driver.h"
#include "e2e/process_start.h"

namespace kivo_test {
namespace {

TEST(UninstallRelocationTest, FromTheInstallFolderTheTemporaryCopyDoesTheWork) {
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
    ClientInstallation install;
    ASSERT_TRUE(install.ready()) << WideToUtf8(install.error());
    const std::wstring copy = ClientInstallation::TemporaryCopyPath();

    std::wstring copy_image;
    ProcessStart copy_start;
    RunOptions options;
    options.exe = install.PlaceUninstaller(install.install_dir());
    options.args = c.args;
    options.cwd = install.bin_dir();
    options.answers = c.answers;
    options.on_dialog = [&](const Dialog& dialog) {
      if (!copy_start.read) {
        copy_image = ProcessImagePath(dialog.process_id);
        copy_start = ReadProcessStart(dialog.process_id);
      }
    };
    const RunResult run = RunUninstaller(options);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.exit_code, 0u) << "the first instance ends after starting the copy";
    EXPECT_EQ(run.Summaries(), c.boxes);
    for (const Dialog& dialog : run.dialogs) EXPECT_NE(dialog.process_id, run.process_id);
    if (!c.boxes.empty()) {
      EXPECT_TRUE(SamePath(copy_image, copy)) << WideToUtf8(copy_image);
      ASSERT_TRUE(copy_start.read);
      EXPECT_EQ(ArgumentString(copy_start.command_line), c.args);
      EXPECT_TRUE(SamePath(copy_start.current_directory, TempFolder()))
          << WideToUtf8(copy_start.current_directory);
    }
    EXPECT_EQ(install.Present(), install.Survivors()) << "the copy removed the client";
  }
}

TEST(UninstallRelocationTest, NeverRelocatesASecondTime) {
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
    ClientInstallation install;
    ASSERT_TRUE(install.ready()) << WideToUtf8(install.error());
    install.SetSetting(L"InstallDir", c.install_dir);

    RunOptions options;
    options.exe = install.PlaceUninstaller(install.bin_dir());
    options.answers = {IDNO};
    options.timeout_ms = 30000;
    const RunResult run = RunUninstaller(options);

    ASSERT_FALSE(run.timed_out) << "copies kept starting copies";
    ASSERT_EQ(run.Summaries(), std::vector<std::wstring>{kConfirmBox});
    EXPECT_EQ(run.dialogs[0].process_id != run.process_id, c.relocates);
    EXPECT_EQ(run.exit_code, c.relocates ? 0u : 1u);
    EXPECT_EQ(install.Present(), install.Everything());
  }
}

bool OpensForWriting(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

// Another program at the copy's path, guarded against being overwritten: a
// sleeper, which, were it started without arguments, would stay for two
// minutes and be seen.
TEST(UninstallRelocationTest, AnotherProgramAtTheCopysPathIsNeverStarted) {
  enum class Guard { kRunning, kOpenWithoutSharing, kReadOnly };
  struct Case {
    const char* label;
    Guard guard;
  };
  const Case cases[] = {
      {"running (an older copy still running, say)", Guard::kRunning},
      {"open in another program without sharing", Guard::kOpenWithoutSharing},
      {"read-only", Guard::kReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ClientInstallation install;
    ASSERT_TRUE(install.ready()) << WideToUtf8(install.error());
    const std::wstring copy = ClientInstallation::TemporaryCopyPath();
    ASSERT_TRUE(::CopyFileW(HelperPath(L"sleeper").c_str(), copy.c_str(), FALSE));
    const std::string foreign_bytes = ReadFileBytes(copy);
    std::unique_ptr<ScopedProcess> foreign;
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.guard == Guard::kRunning) {
      foreign = std::make_unique<ScopedProcess>(copy, L"150000");
      ASSERT_TRUE(foreign->started());
    } else if (c.guard == Guard::kOpenWithoutSharing) {
      holder = ::CreateFileW(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    } else {
      ASSERT_TRUE(::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // Windows refuses to overwrite a read-only file; Wine run by root, as on
    // this test bed, writes it as root may.  Then the copy is made, and it
    // is the uninstaller's own copy that starts and asks.
    const bool overwritten = c.guard == Guard::kReadOnly && OpensForWriting(copy);

    RunOptions options;
    options.exe = install.PlaceUninstaller(install.install_dir());
    options.cwd = install.bin_dir();
    options.answers = {IDNO};
    // Only its own copy is followed: a program it must not start would be
    // waited for, and stopped, by the driver.
    options.follow_copies = overwritten;
    options.timeout_ms = 30000;
    const RunResult run = RunUninstaller(options);
    std::vector<DWORD> started = ProcessesByPath(copy);
    if (foreign) started.erase(std::remove(started.begin(), started.end(), foreign->pid()), started.end());
    if (holder != INVALID_HANDLE_VALUE) ::CloseHandle(holder);
    ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    const std::string copy_bytes = ReadFileBytes(copy);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_TRUE(started.empty()) << "the program at the copy's path was started";
    EXPECT_EQ(install.Present(), install.Everything());
    if (overwritten) {
      EXPECT_EQ(run.exit_code, 0u) << run.log;
      EXPECT_TRUE(copy_bytes == ReadFileBytes(DistPath(L"kivoUninstall.exe")));
      ASSERT_EQ(run.Summaries(), std::vector<std::wstring>{kConfirmBox});
      EXPECT_NE(run.dialogs[0].process_id, run.process_id);
    } else {
      EXPECT_EQ(run.exit_code, 2u) << run.log;
      EXPECT_TRUE(copy_bytes == foreign_bytes) << "the program at the copy's path was changed";
      EXPECT_TRUE(run.dialogs.empty());
      EXPECT_NE(run.log.find("Temporary copy not started"), std::string::npos) << run.log;
    }
  }
}

}  // namespace
}  // namespace kivo_test
