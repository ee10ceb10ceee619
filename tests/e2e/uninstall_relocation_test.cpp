// Started from the client's install folder, the uninstaller hands the work
// to a copy of itself in the temporary folder, once and only once.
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
    ::DeleteFileW(copy.c_str());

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
    const std::wstring copy = ClientInstallation::TemporaryCopyPath();
    ::DeleteFileW(copy.c_str());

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

}  // namespace
}  // namespace kivo_test
