// With -log=<path> the real uninstaller, started from the install folder as
// a support engineer starts it, writes one file that holds both instances'
// log lines and, from the copy, what became of every target.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/win/win.h"

#include <shlobj.h>

#include "common/client_footprint.h"
#include "common/client_installation.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "common/unix_links.h"
#include "common/uninstaller_driver.h"
#include "e2e/uninstall_fixture.h"
#include "support/text/text.h"

namespace kivo_test {
namespace {

// ASCII only: the argument string reaches the copy in the system code page.
const std::wstring kLogFolder = L"C:\\Support Files";
const std::wstring kLogPath = kLogFolder + L"\\uninstall.log";
constexpr char kOpened[] = "Log file opened by process ";
constexpr char kNotOpened[] = "Log file not opened, ";
constexpr size_t kTargets = 17 + 6 + 2;  // registry rows, special folders, the application folder and kivo.exe

std::vector<std::string> StartingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.compare(0, start.size(), start) == 0) found.push_back(line);
  }
  return found;
}

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines with the installation's scratch folder, which each has its own,
// written as "<scratch>".
std::vector<std::string> Scrubbed(std::vector<std::string> lines, const ClientInstallation& install) {
  const std::string scratch = Utf16ToUtf8(install.scratch());
  for (std::string& line : lines) {
    for (size_t at = line.find(scratch); at != std::string::npos; at = line.find(scratch, at)) {
      line.replace(at, scratch.size(), "<scratch>");
    }
  }
  return lines;
}

class UninstallLogTest : public UninstallTest {
 protected:
  void SetUp() override {
    RemoveTree(kLogFolder);
    ASSERT_TRUE(MakeDirs(kLogFolder));
  }
  void TearDown() override { RemoveTree(kLogFolder); }

  // From the install folder, as its current folder too.
  RunResult RunFromInstallFolder(const std::wstring& args, Answers answers = {}) {
    RunOptions options = StartOptionsFrom(StartFrom::kInstallFolder);
    options.cwd = install().install_dir();
    options.args = args;
    options.answers = answers;
    return RunUninstaller(options);
  }
};

// A held file keeps its folder, a target that was never there is absent,
// the rest is removed; both instances' lines are in the one file.
TEST_F(UninstallLogTest, OneFileHoldsBothInstancesAndEveryTarget) {
  struct Case {
    const char* label;
    std::wstring args;
    std::vector<int> answers;
    const char* result;
  };
  const std::wstring quoted = L"-log=\"" + kLogPath + L"\"";
  const Case cases[] = {
      {"silent", L"-no_confirm " + quoted, {},
       "result not shown (-no_confirm): Kivo uninstall could not locate all original files, folders or "
       "shortcuts. Please delete them manually."},
      {"interactive", quoted, {IDYES, IDOK},
       "result shown: Kivo uninstall could not locate all original files, folders or shortcuts. Please delete "
       "them manually."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RemoveTree(kLogPath);
    ASSERT_TRUE(Install());
    const std::wstring desktop_link = SpecialFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Kivo.lnk";
    ASSERT_TRUE(RemoveTree(desktop_link));
    const std::wstring app_data = SpecialFolder(CSIDL_APPDATA) + L"\\Kivo";
    std::shared_ptr<void> held = ExpectHeldOpen(app_data + L"\\Kivo.lnk");

    const RunResult run = RunFromInstallFolder(c.args, c.answers);
    held.reset();
    ASSERT_TRUE(run.started && !run.timed_out);
    ASSERT_EQ(run.instances, 2) << run.log;

    const std::vector<std::string> lines = LogMessages(ReadFileBytes(kLogPath));
    const std::vector<std::string> opened = StartingWith(lines, kOpened);
    ASSERT_EQ(opened.size(), 2u) << "one line from each instance\n" << ReadFileBytes(kLogPath);
    EXPECT_EQ(opened[0].substr(0, opened[0].find(',')), kOpened + std::to_string(run.process_id));
    EXPECT_NE(opened[0], opened[1]);
    for (const std::string& line : LogMessages(run.log)) {
      EXPECT_TRUE(Holds(lines, line)) << "the first instance's line is not in the file: " << line;
    }

    const size_t per_target = StartingWith(lines, "Removed: ").size() + StartingWith(lines, "Absent: ").size() +
                              StartingWith(lines, "Left: ").size();
    EXPECT_EQ(per_target, kTargets) << ReadFileBytes(kLogPath);
    EXPECT_TRUE(Holds(lines, "Absent: " + Utf16ToUtf8(desktop_link)));
    EXPECT_TRUE(Holds(lines, "Removed: HKCU\\Software\\Kivo\\Client"));
    EXPECT_TRUE(Holds(lines, "Removed: HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: Kivo"));
    EXPECT_TRUE(Holds(lines, "Removed: " + Utf16ToUtf8(install().application_dir() + L"\\kivo.exe")));
    const std::vector<std::string> left = StartingWith(lines, "Left: ");
    ASSERT_EQ(left.size(), 1u) << ReadFileBytes(kLogPath);
    const std::string head = "Left: " + Utf16ToUtf8(app_data) + " ([" + Utf16ToUtf8(app_data + L"\\Kivo.lnk") + "] ";
    EXPECT_EQ(left[0].rfind(head, 0), 0u) << left[0];
    EXPECT_TRUE(Holds(lines, "Removal: " + std::to_string(kTargets - 2) + " removed, 1 absent, 1 left; " + c.result))
        << ReadFileBytes(kLogPath);
  }
}

// A link in a target keeps it, and its line says so.  Wine cannot make a
// link from the Windows side; a Unix symbolic link is how it shows one.
TEST_F(UninstallLogTest, ATargetWithALinkInItIsLeftWithThatReason) {
  ASSERT_TRUE(Install());
  const std::wstring other = install().scratch() + L"\\other program";
  ASSERT_TRUE(MakeDirs(other));
  const std::wstring target = SpecialFolder(CSIDL_COMMON_APPDATA) + L"\\Kivo";
  const ScopedUnixLink link(target + L"\\Shared", other);
  ASSERT_TRUE(link.made());

  const RunResult run = RunFromInstallFolder(L"-no_confirm -log=\"" + kLogPath + L"\"");
  ASSERT_TRUE(run.started && !run.timed_out);

  const std::vector<std::string> left = StartingWith(LogMessages(ReadFileBytes(kLogPath)), "Left: ");
  EXPECT_EQ(left, std::vector<std::string>{"Left: " + Utf16ToUtf8(target) + " (holds a link: [" + Utf16ToUtf8(target) +
                                           "\\Shared])"});
}

// Every line of an instance's standard output is in the file with the same
// prefix, in the same order; the file alone gets the per-target lines.
TEST_F(UninstallLogTest, TheFileHasStandardOutputsLinesAsTheyAre) {
  ASSERT_TRUE(Install());
  RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
  options.args = L"-no_confirm -log=\"" + kLogPath + L"\"";
  const RunResult run = RunUninstaller(options);
  ASSERT_TRUE(run.started && !run.timed_out);

  const std::string file = ReadFileBytes(kLogPath);
  std::vector<std::string> file_lines;
  for (const std::string& line : SplitLines(file)) {
    std::string message;
    if (LogMessageOf(line, &message) && message.rfind(kOpened, 0) != 0 && message.rfind("Removed: ", 0) != 0 &&
        message.rfind("Absent: ", 0) != 0 && message.rfind("Left: ", 0) != 0 && message.rfind("Removal: ", 0) != 0) {
      file_lines.push_back(line);
    }
  }
  EXPECT_EQ(file_lines, SplitLines(run.log));
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), std::count(file.begin(), file.end(), '\r'))
      << "each line ends in CR LF, as on standard output";
  EXPECT_TRUE(StartingWith(LogMessages(run.log), "Removed: ").empty());

  // The option changes nothing on standard output: a run without it, on an
  // installation of its own, writes the same messages.
  const std::vector<std::string> with_option = Scrubbed(LogMessages(run.log), install());
  ASSERT_TRUE(Install());
  options = StartOptionsFrom(StartFrom::kElsewhere);
  options.args = L"-no_confirm";
  const RunResult without = RunUninstaller(options);
  ASSERT_TRUE(without.started && !without.timed_out);
  EXPECT_EQ(Scrubbed(LogMessages(without.log), install()), with_option);
}

// The uninstall runs completely in every case; the option's trouble is one
// line on standard output, and no file is made.
TEST_F(UninstallLogTest, APathThatCannotBeUsedIsOneLineAndTheUninstallGoesOn) {
  struct Case {
    const char* label;
    std::wstring args;
    std::string line;
  };
  const Case cases[] = {
      {"no path", L"-no_confirm -log=", "Log file not opened, -log= names no path."},
      {"empty quotes", L"-log=\"\" -no_confirm", "Log file not opened, -log= names no path."},
      {"unclosed quote", L"-no_confirm -log=\"C:\\Support Files\\u.log",
       "Log file not opened, the quote after -log= is not closed."},
      {"relative path", L"-no_confirm -log=uninstall.log",
       "Log file not opened, its path is not a full path (C:\\... or \\\\server\\...): [uninstall.log]"},
      {"drive-relative path", L"-no_confirm -log=C:uninstall.log",
       "Log file not opened, its path is not a full path (C:\\... or \\\\server\\...): [C:uninstall.log]"},
      {"folder that is not there", L"-no_confirm -log=\"C:\\no such folder\\u.log\"",
       "Log file not opened, [C:\\no such folder\\u.log] could not be opened: "},
      {"a folder, not a file", L"-no_confirm -log=C:\\windows",
       "Log file not opened, [C:\\windows] could not be opened: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    const RunResult run = RunFromInstallFolder(c.args);
    ASSERT_TRUE(run.started && !run.timed_out);

    // Each instance reads the option, and says so once.
    const std::vector<std::string> refused = StartingWith(LogMessages(run.log), kNotOpened);
    ASSERT_EQ(refused.size(), static_cast<size_t>(run.instances)) << run.log;
    for (const std::string& line : refused) EXPECT_EQ(line.substr(0, c.line.size()), c.line);
    EXPECT_EQ(run.copy_exit, 1u) << "the copy runs to its end, its own file left for the restart";
    EXPECT_EQ(install().Present(), install().Survivors()) << "the uninstall did not run completely";
  }
}

// The path as the user typed it, characters outside the code page
// included: the narrow argument string would have them "best fit"
// converted, to another program's C:\logs\x.log.
TEST_F(UninstallLogTest, ThePathIsTheOneTypedAlsoOutsideTheCodePage) {
  const std::wstring folder = L"C:\\logs";
  const std::wstring decoy = folder + L"\\x.log";
  const std::wstring names[] = {
      folder + L"\\\xFF58.log",                      // fullwidth x
      folder + L"\\sub\xFF3C..\xFF3Cx.log",          // fullwidth backslashes: one name, not a way up
  };
  // From the install folder the path reaches the copy too, on its command
  // line: each instance opens the file once.
  const struct {
    const char* label;
    StartFrom start;
    size_t instances;
  } starts[] = {{"elsewhere", StartFrom::kElsewhere, 1}, {"install folder", StartFrom::kInstallFolder, 2}};
  for (const auto& start : starts) {
    for (const std::wstring& name : names) {
      SCOPED_TRACE(std::string(start.label) + ": " + Utf16ToUtf8(name));
      RemoveTree(folder);
      ASSERT_TRUE(MakeDirs(folder));
      ASSERT_TRUE(WriteFileBytes(decoy, "another program's log\r\n"));
      ASSERT_TRUE(Install());
      RunOptions options = StartOptionsFrom(start.start);
      options.args = L"-no_confirm -log=" + name;
      const RunResult run = RunUninstaller(options);
      ASSERT_TRUE(run.started && !run.timed_out);

      EXPECT_EQ(ReadFileBytes(decoy), "another program's log\r\n") << run.log;
      const std::vector<std::string> lines = LogMessages(ReadFileBytes(name));
      EXPECT_EQ(StartingWith(lines, kOpened).size(), start.instances) << run.log;
      EXPECT_EQ(StartingWith(lines, "Removal: ").size(), 1u) << run.log;
    }
  }
  RemoveTree(folder);
}

// Text from outside never starts a line: a registry value and the command
// line, each with a line feed and a forged result after it.
TEST_F(UninstallLogTest, NoOutsideTextStartsALine) {
  const std::string forged = "{9.999 0F0F} Removal: 25 removed, 0 absent, 0 left; Kivo uninstall successful.";
  ASSERT_TRUE(Install());
  install().SetSetting(L"UninstallSurveyURL", L"x\n" + Utf8ToUtf16(forged));
  RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
  options.args = L"-no_confirm -log=\"" + kLogPath + L"\" \tx\r\n" + Utf8ToUtf16(forged);
  const RunResult run = RunUninstaller(options);
  ASSERT_TRUE(run.started && !run.timed_out);

  const std::string file = ReadFileBytes(kLogPath);
  for (const std::string* output : {&run.log, &file}) {
    for (const std::string& line : SplitLines(*output)) {
      std::string message;
      EXPECT_TRUE(LogMessageOf(line, &message)) << "a line that the log did not start: " << line;
      EXPECT_NE(message.rfind("{9.999", 0), 0u) << line;
    }
  }
  EXPECT_TRUE(Holds(LogMessages(run.log),
                    "Uninstall survey URL ignored, it is not a web page address: x\\n" + forged))
      << run.log;
  const std::vector<std::string> opened = StartingWith(LogMessages(file), kOpened);
  ASSERT_EQ(opened.size(), 1u) << file;
  EXPECT_NE(opened[0].find("\" \\tx\\r\\n{9.999 0F0F} Removal: 25 removed"), std::string::npos) << opened[0];
  EXPECT_EQ(StartingWith(LogMessages(file), "Removal: ").size(), 1u) << file;
}

}  // namespace
}  // namespace kivo_test
