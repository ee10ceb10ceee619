// The shipped programs where Windows answers otherwise than Wine: each run
// has the answer layer of fault_injector.dll (faults/windows_answers.h)
// loaded into the program started here, with the rules of its row.  The
// relocation's copy is started by that program, without the layer: a rule
// reaches only the instance started here.  Beside them, rows that Wine
// shows itself, with no layer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_footprint.h"
#include "common/client_installation.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/restarter_installation.h"
#include "common/uninstaller_driver.h"
#include "common/unix_links.h"
#include "faults/answer_run.h"
#include "support/text/text.h"

#include <shlobj.h>

namespace kivo_test {
namespace {

constexpr DWORD kRunTimeoutMs = 60000;
constexpr DWORD kClientAppearMs = 20000;
constexpr unsigned long kExitFailed = 2;
constexpr unsigned long kWaitExitRemoved = 0;
constexpr unsigned long kWaitExitNotAllRemoved = 1603;
const std::wstring kLogPath = L"C:\\KivoLogs\\answers.log";
constexpr char kSuccessful[] = "Kivo uninstall successful.";
constexpr char kSystemAccountLine[] =
    "runs as the system account; the uninstall must run as the user whose client it is";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> StartingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.compare(0, start.size(), start) == 0) found.push_back(line);
  }
  return found;
}

class WindowsAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveTree(kLogPath);
    ASSERT_TRUE(MakeDirs(L"C:\\KivoLogs"));
  }
  void TearDown() override { RemoveTree(L"C:\\KivoLogs"); }

  // A fresh installation for each row, and a record of its own.
  ClientInstallation& Install() {
    record_.Clear();
    install_.reset();
    install_ = std::make_unique<ClientInstallation>();
    EXPECT_TRUE(install_->ready()) << Utf16ToUtf8(install_->error());
    return *install_;
  }

  // The shipped uninstaller, with the answer layer, from the install folder
  // (it hands the work to a copy) or from elsewhere (it does the work).
  // Without rules it runs as Wine answers, with no layer.
  RunResult Run(bool from_install_folder, const std::wstring& args, const std::wstring& rules,
                const std::wstring& temp = L"") {
    const std::wstring folder = from_install_folder ? install_->install_dir() : install_->bin_dir();
    RunOptions options{install_->PlaceUninstaller(folder), args, install_->bin_dir()};
    if (!rules.empty()) {
      options.preload_dll = InjectorPath();
      options.environment = record_.Environment(rules);
    }
    if (!temp.empty()) options.environment.insert(options.environment.end(), {{L"TMP", temp}, {L"TEMP", temp}});
    options.timeout_ms = kRunTimeoutMs;
    return RunUninstaller(options);
  }

  std::vector<std::string> TargetsLeft() const {
    std::vector<std::string> left;
    const std::vector<std::wstring> present = install_->Present(), survivors = install_->Survivors();
    for (const std::wstring& item : install_->Everything()) {
      const bool target = std::find(survivors.begin(), survivors.end(), item) == survivors.end();
      if (target && std::find(present.begin(), present.end(), item) != present.end()) left.push_back(Utf16ToUtf8(item));
    }
    return left;
  }

  static std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += item + "; ";
    return text;
  }

  std::unique_ptr<ClientInstallation> install_;
  AnswerRecord record_;
};

// Cloud placeholders, compressed and deduplicated files are files; only a
// name-surrogate tag (a link) keeps what it names, which the answer layer
// leaves a real folder: it must stay, and count as not removed.
TEST_F(WindowsAnswersTest, AReparsePointIsALinkOnlyWithANameSurrogateTag) {
  struct Case {
    const char* label;
    int csidl;
    const wchar_t* leaf;  // below the special folder
    const wchar_t* tag;
    bool link;
  };
  const Case cases[] = {
      {"Desktop\\Kivo.lnk a cloud placeholder", CSIDL_DESKTOPDIRECTORY, L"\\Kivo.lnk", L"0x9000001A", false},
      {"a WOF-compressed file in the program files Kivo folder", CSIDL_PROGRAM_FILES,
       L"\\Kivo\\deeper\\still\\file.dat", L"0x80000017", false},
      {"a deduplicated file in %APPDATA%\\Kivo", CSIDL_APPDATA, L"\\Kivo\\deeper\\still\\file.dat", L"0x80000013",
       false},
      {"a synced cloud folder in %APPDATA%\\Kivo", CSIDL_APPDATA, L"\\Kivo\\deeper", L"0x9000701A", false},
      {"a symbolic link tag on a folder in %APPDATA%\\Kivo", CSIDL_APPDATA, L"\\Kivo\\deeper", L"0xA000000C", true},
      {"a mount point tag on a folder in %APPDATA%\\Kivo", CSIDL_APPDATA, L"\\Kivo\\deeper", L"0xA0000003", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RemoveTree(kLogPath);
    Install();
    const std::wstring tagged = SpecialFolder(c.csidl) + c.leaf;
    ASSERT_TRUE(PathExists(tagged));
    const std::wstring folder = tagged.substr(0, tagged.find_last_of(L'\\'));
    const std::wstring rules = L"tag:" + FinalPathOf(folder) + tagged.substr(folder.size()) + L"=" + c.tag;
    const RunResult run = Run(false, L"-no_confirm -wait -log=" + kLogPath, rules);
    ASSERT_TRUE(run.started && !run.timed_out) << run.log;
    EXPECT_GT(record_.Count("tag"), 0u) << "the layer never answered for " << Utf16ToUtf8(tagged);
    const std::vector<std::string> lines = LogMessages(ReadFileBytes(kLogPath));
    const std::vector<std::string> summary = StartingWith(lines, "Removal: ");
    ASSERT_EQ(summary.size(), 1u) << ReadFileBytes(kLogPath);
    if (c.link) {
      EXPECT_EQ(run.exit_code, kWaitExitNotAllRemoved) << run.log;
      EXPECT_TRUE(PathExists(tagged)) << "what a link names went";
      EXPECT_FALSE(StartingWith(lines, "Left: " + Utf16ToUtf8(SpecialFolder(c.csidl) + L"\\Kivo")).empty())
          << ReadFileBytes(kLogPath);
      EXPECT_FALSE(EndsWith(summary[0], kSuccessful)) << summary[0];
    } else {
      EXPECT_EQ(run.exit_code, kWaitExitRemoved) << run.log << ReadFileBytes(kLogPath);
      EXPECT_FALSE(PathExists(tagged));
      EXPECT_EQ(Joined(TargetsLeft()), "");
      EXPECT_TRUE(EndsWith(summary[0], kSuccessful)) << summary[0];
    }
  }
}

// Where the system cannot tell the temporary folder's final path (a RAM
// disk, a drive outside the mount manager), the relocation still works.
TEST_F(WindowsAnswersTest, ATemporaryFolderWithoutAFinalPathStillRelocates) {
  struct Case {
    const char* label;
    bool below_too;
  };
  const Case cases[] = {
      {"the temporary folder alone", false},
      {"the temporary folder and everything below it, as on a RAM disk", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Install();
    const std::wstring temp = FinalPathOf(TempFolder());
    std::wstring rules = L"finalpath-fails:" + temp;
    if (c.below_too) rules += L";finalpath-fails:" + temp + L"\\*";
    const RunResult run = Run(true, L"-no_confirm -wait", rules);
    ASSERT_TRUE(run.started && !run.timed_out) << run.log;
    EXPECT_GT(record_.Count("finalpath-fails"), 0u) << "the layer never answered";
    EXPECT_EQ(run.exit_code, kWaitExitRemoved) << run.log;
    EXPECT_EQ(Joined(TargetsLeft()), "");
  }
}

// The same as Wine shows it, with no layer: a temporary folder in its short
// form (where Wine's GetLongPathNameW fails with error 32 inside a folder
// held without FILE_SHARE_DELETE), and one behind a folder link.
TEST_F(WindowsAnswersTest, ATemporaryFolderInShortFormOrBehindALinkStillRelocates) {
  for (const bool short_form : {true, false}) {
    SCOPED_TRACE(short_form ? "the short form" : "behind a folder link");
    Install();
    const ScopedTempDir scratch(L"temp");
    const std::wstring long_temp = scratch.path() + L"\\A temporary folder with a long name";
    ASSERT_TRUE(MakeDirs(long_temp));
    std::wstring temp = long_temp;
    if (short_form) {
      wchar_t short_temp[MAX_PATH] = {};
      const DWORD length = ::GetShortPathNameW(long_temp.c_str(), short_temp, MAX_PATH);
      ASSERT_TRUE(length > 0 && length < MAX_PATH);
      temp = short_temp;
      ASSERT_NE(temp, long_temp) << "no short form";
    }
    const std::unique_ptr<ScopedUnixLink> link =
        short_form ? nullptr : std::make_unique<ScopedUnixLink>(scratch.path() + L"\\temp link", long_temp);
    if (link) {
      ASSERT_TRUE(link->made());
      temp = link->path();
    }
    const RunResult run = Run(true, L"-no_confirm -wait", L"", temp);
    ASSERT_TRUE(run.started && !run.timed_out) << run.log;
    EXPECT_EQ(run.exit_code, kWaitExitRemoved) << run.log;
    EXPECT_EQ(Joined(TargetsLeft()), "");
  }
}

// A scanner that holds the fresh copy for a moment does not stop the run.
TEST_F(WindowsAnswersTest, ACopyHeldForItsFirstThreeOpensStillRuns) {
  Install();
  const std::wstring rules =
      L"share-violation:" + FinalPathOf(TempFolder()) + L"\\kivoUninstall-*\\kivoUninstall.exe=3";
  const RunResult run = Run(true, L"-no_confirm -wait", rules);
  ASSERT_TRUE(run.started && !run.timed_out) << run.log;
  EXPECT_EQ(record_.Count("share-violation"), 3u) << record_.Text();
  EXPECT_EQ(run.exit_code, kWaitExitRemoved) << run.log;
  EXPECT_EQ(Joined(TargetsLeft()), "");
}

// A deployment agent's system account: nothing of the user's client goes.
TEST_F(WindowsAnswersTest, TheSystemAccountRemovesNothing) {
  for (const bool from_install_folder : {true, false}) {
    SCOPED_TRACE(from_install_folder ? "from the install folder" : "from elsewhere");
    Install();
    const std::vector<std::wstring> before = install_->Present();
    const RunResult run = Run(from_install_folder, L"-no_confirm -wait", L"token-user=S-1-5-18");
    ASSERT_TRUE(run.started && !run.timed_out) << run.log;
    EXPECT_GT(record_.Count("token-user"), 0u) << "the layer never answered";
    EXPECT_EQ(run.exit_code, kExitFailed) << run.log;
    EXPECT_TRUE(run.dialogs.empty()) << run.DescribeDialogs();
    std::vector<std::string> removed;
    const std::vector<std::wstring> after = install_->Present();
    for (const std::wstring& item : before) {
      if (std::find(after.begin(), after.end(), item) == after.end()) removed.push_back(Utf16ToUtf8(item));
    }
    EXPECT_EQ(Joined(removed), "") << "removed";
    size_t lines = 0;
    for (const std::string& line : LogMessages(run.log)) lines += line.find(kSystemAccountLine) != std::string::npos;
    EXPECT_EQ(lines, 1u) << run.log;
  }
}

// A client whose manifest asks for elevation is started all the same
// (through the shell, which asks for consent).
TEST(WindowsAnswersRestarter, AClientThatNeedsElevationIsStillStarted) {
  const RestarterInstallation installation;
  ASSERT_TRUE(installation.ready()) << Utf16ToUtf8(installation.error());
  const AnswerRecord record;
  const std::vector<wchar_t> environment =
      EnvironmentWith(record.Environment(L"elevation:" + FinalPathOf(installation.install_dir()) + L"\\kivo.exe"));
  const OutputFile output;
  StartOptions options{installation.start_dir(), output.handle(), &environment, InjectorPath()};
  ChildProcess restarter =
      ChildProcess::Start(DistPath(L"kivoRestarter.exe"), std::wstring(L"-crashedpid ") + kEndedPid + L" -x y", options);
  ASSERT_TRUE(restarter) << "the restarter did not start with the answer layer";
  EXPECT_EQ(restarter.Wait(kRunTimeoutMs), 0u) << output.Read();
  WaitUntil([&] { return !ReadClientStarts(installation.install_dir()).empty(); }, kClientAppearMs);
  EXPECT_EQ(record.Count("elevation"), 1u) << record.Text();
  const std::vector<ClientStart> starts = ReadClientStarts(installation.install_dir());
  ASSERT_EQ(starts.size(), 1u) << output.Read();
  EXPECT_EQ(starts[0].args, "-x y");
}

// A look at the progress file that fails is told as a failure, with the
// system's words, and never as a link; the file is not written and the
// client is still started.
TEST(WindowsAnswersRestarter, AProgressFileWhoseLookFailsIsNotCalledALink) {
  const struct {
    const char* label;
    const wchar_t* below;  // what of the install folder, its current one, has no final path
    const char* line;
  } cases[] = {
      {"the file's final path", L"\\restart_log.txt", "restart_log.txt is not written, asking where the file is failed: "},
      {"the current folder's final path", L"",
       "restart_log.txt is not written, asking where the current folder is failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RestarterInstallation installation;
    ASSERT_TRUE(installation.ready()) << Utf16ToUtf8(installation.error());
    const AnswerRecord record;
    const std::vector<wchar_t> environment =
        EnvironmentWith(record.Environment(L"finalpath-fails:" + FinalPathOf(installation.install_dir()) + c.below));
    const OutputFile output;
    StartOptions options{installation.start_dir(), output.handle(), &environment, InjectorPath()};
    ChildProcess restarter = ChildProcess::Start(DistPath(L"kivoRestarter.exe"),
                                                 std::wstring(L"-crashedpid ") + kEndedPid + L" -x y", options);
    ASSERT_TRUE(restarter) << "the restarter did not start with the answer layer";
    EXPECT_EQ(restarter.Wait(kRunTimeoutMs), 0u) << output.Read();
    WaitUntil([&] { return !ReadClientStarts(installation.install_dir()).empty(); }, kClientAppearMs);
    const std::string text = output.Read();
    EXPECT_GT(record.Count("finalpath-fails"), 0u) << record.Text();
    const std::vector<std::string> failed = StartingWith(LogMessages(text), c.line);
    ASSERT_EQ(failed.size(), 1u) << text;
    EXPECT_GT(failed[0].size(), std::strlen(c.line)) << "no system text: " << failed[0];
    EXPECT_EQ(text.find("a link"), std::string::npos) << text;
    EXPECT_EQ(ReadClientStarts(installation.install_dir()).size(), 1u) << text;
  }
}

}  // namespace
}  // namespace kivo_test
