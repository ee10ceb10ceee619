// kivoRestarter as a real process: a sleeper stands in for the crashed
// client, and a fake client, copied into a scratch install folder as
// "kivo.exe", records how it was started.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_footprint.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "restarter_fixture.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace kivo_restarter_test {
namespace {

using kivo_test::kClientKey;
using kivo_test::PathExists;
using kivo_test::ProcessResult;
using kivo_test::ReadFileBytes;
using kivo_test::WaitUntil;

// One run of the restarter and the traces it must leave: the sleeper's state, the progress file,
// the client's record and the exit code.
struct CommandLineCase {
  const char* label;
  std::wstring args;  // "{pid}" stands for the sleeper's id
  // Also picks the sleeper's lifetime: short if the restarter has to see it end, long if it must
  // still be running afterwards.
  bool waits;
  bool starts_client;
  // What the fake client records as its arguments; missing and empty parameters both arrive as "".
  const char* client_args;
  const std::string* progress;  // null: no progress file
  DWORD exit_code;
};

// In the row with option and id run together, the sleeper's id belongs to the word that holds the
// option, so "-x" is read as the id. That gives 0, no process is seen, and the client gets no
// arguments. The two rows without the option expect no wait, no file and no client.
const CommandLineCase kCommandLineCases[] = {
    {"the caller's usual form", L"-crashedpid {pid} -x y", true, true, "-x y", &kWaitedLines, 0},
    {"runs of blanks around the id", L"-crashedpid    {pid}     -x y", true, true, "-x y", &kWaitedLines, 0},
    {"text before the option", L"abc -crashedpid {pid} def", true, true, "def", &kWaitedLines, 0},
    {"nothing after the id", L"-crashedpid {pid}", true, true, "", &kWaitedLines, 0},
    {"blanks after the id", L"-crashedpid {pid}   ", true, true, "", &kWaitedLines, 0},
    {"code page text passes unchanged", L"-crashedpid {pid} caf\u00e9 \u00c5", true, true,
     "caf\xC3\xA9 \xC3\x85", &kWaitedLines, 0},
    {"the option alone", L"-crashedpid", false, true, "", &kNotSeenLines, 0},
    {"option and id run together", L"-crashedpid{pid} -x", false, true, "", &kNotSeenLines, 0},
    {"id 0", L"-crashedpid 0 -x", false, true, "-x", &kNotSeenLines, 0},
    {"a process that has ended", std::wstring(L"-crashedpid ") + kEndedPid + L" -x", false, true, "-x",
     &kNotSeenLines, 0},
    {"no option", L"-crashed {pid} -x", false, false, "", nullptr, kNoOptionExitCode},
    {"nothing at all", L"", false, false, "", nullptr, kNoOptionExitCode},
};

TEST_F(RestarterTest, CommandLines) {
  for (const CommandLineCase& c : kCommandLineCases) {
    SCOPED_TRACE(c.label);
    ClearRunFiles();
    // One that lives long unless the restarter is meant to see it end.
    const kivo_test::ChildProcess crashed = StartCrashedClient(c.waits ? kShortLifeMs : kLongLifeMs);
    ASSERT_TRUE(crashed);

    const ProcessResult run = RunRestarter(ReplacePid(c.args, crashed.pid()), start_dir());
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(!crashed.Running(), c.waits) << "whether the crashed process had ended";
    if (c.progress) {
      EXPECT_EQ(Progress(), *c.progress);
    } else {
      EXPECT_FALSE(PathExists(install_dir() + kRestartLogFile));
      EXPECT_FALSE(PathExists(start_dir() + kRestartLogFile));
    }
    const std::vector<ClientStart> starts = ClientStartsIn(install_dir(), c.starts_client);
    if (!c.starts_client) {
      EXPECT_TRUE(starts.empty());
    } else if (starts.size() != 1) {
      ADD_FAILURE() << "the client was started " << starts.size() << " times";
    } else {
      EXPECT_EQ(starts[0].args, c.client_args);
      EXPECT_EQ(starts[0].cwd, Utf16ToUtf8(install_dir()));
    }
  }
}

// The parameters reach the client as the caller wrote them in UTF-16.  The
// narrow argument text has a "best fit" for what the code page lacks (a
// fullwidth letter becomes its ASCII look-alike, a character with nothing
// like it a '?'), and a file name so changed names another file.
TEST_F(RestarterTest, HandsOnTextOutsideTheCodePageExactly) {
  const std::wstring option = std::wstring(L"-crashedpid ") + kEndedPid;
  const struct {
    const char* label;
    std::wstring args;
    std::wstring client_args;
  } cases[] = {
      {"a fullwidth letter, which has an ASCII look-alike", option + L" C:\\docs\\\xFF58.kivo",
       L"C:\\docs\\\xFF58.kivo"},
      {"ideographs, which the code page has nothing like", option + L" C:\\docs\\\x65E5\x672C.kivo",
       L"C:\\docs\\\x65E5\x672C.kivo"},
      {"a lone surrogate, which no code page holds", option + L" a\xD800z -x", L"a\xD800z -x"},
      {"text before the option stays behind", L"\x65E5 " + option + L"   \x672C", L"\x672C"},
      {"an ideographic space after the id is no blank", option + L"\x3000-x", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearRunFiles();

    const ProcessResult run = RunRestarter(c.args, start_dir());

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_EQ(Progress(), kNotSeenLines);
    const std::vector<ClientStart> starts = ClientStartsIn(install_dir(), true);
    ASSERT_EQ(starts.size(), 1u) << run.output;
    EXPECT_EQ(starts[0].wide_args, c.client_args);
  }
}

TEST_F(RestarterTest, StartsTheClientOnlyAfterTheCrashedProcessEnded) {
  kivo_test::ChildProcess crashed = StartCrashedClient(kLongLifeMs);
  ASSERT_TRUE(crashed);
  kivo_test::ChildProcess restarter =
      StartRestarter(ReplacePid(L"-crashedpid {pid} -x y", crashed.pid()), {start_dir()});
  ASSERT_TRUE(restarter);

  // The line is on disk while the wait lasts.
  EXPECT_TRUE(WaitUntil([&] { return Progress() == kWaitingLine; }, kAppearTimeoutMs)) << Progress();
  // With the waiting line written and the sleeper alive, the restarter has to be still running and
  // the client record still empty. Checked after the sleeper's end, neither would prove any order.
  EXPECT_TRUE(restarter.Running());
  EXPECT_TRUE(ReadClientStarts(install_dir()).empty()) << "the client started during the wait";

  crashed.Terminate();
  ASSERT_FALSE(crashed.Running());
  // The result is empty when the time runs out, so it is asserted before it is dereferenced.
  const std::optional<DWORD> exit_code = restarter.Wait(kAppearTimeoutMs);
  ASSERT_TRUE(exit_code) << "the restarter did not end";
  EXPECT_EQ(*exit_code, 0u);
  EXPECT_EQ(Progress(), kWaitedLines);
  const std::vector<ClientStart> starts = ClientStartsIn(install_dir(), true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, "-x y");
}

TEST_F(RestarterTest, HasTheMainThreadAndTheGlobalWorkerOnly) {
  // The long life holds the restarter in its wait while the threads are counted; with a short one
  // it could be gone by then.
  const kivo_test::ChildProcess crashed = StartCrashedClient(kLongLifeMs);
  ASSERT_TRUE(crashed);
  const kivo_test::ChildProcess restarter =
      StartRestarter(ReplacePid(L"-crashedpid {pid}", crashed.pid()), {start_dir()});
  ASSERT_TRUE(restarter);
  // Start-up is done once the flow has reached its wait.
  ASSERT_TRUE(WaitUntil([&] { return Progress() == kWaitingLine; }, kAppearTimeoutMs));

  EXPECT_EQ(kivo_test::ThreadCount(restarter.pid()), 2);
}

// The 60-second bound on a process that never ends is waited once, beside
// other kinds of processes, in tests/reliability/adverse_conditions_test.cpp.

// The progress file goes where the restarter was started, but a client is
// started only from the install folder: a "kivo.exe" in the start folder,
// which its caller chooses, or at the root of its drive is never it.
TEST_F(RestarterTest, WritesInTheStartFolderButStartsNoOtherClientWhenTheInstallFolderCannotBeEntered) {
  const std::wstring drive = kivo_test::MissingDrive();
  ASSERT_FALSE(drive.empty());
  const std::wstring file = install_dir() + L"\\a_file";
  ASSERT_TRUE(kivo_test::WriteFileBytes(file, "not a folder"));
  const PlantedClient in_start_folder(start_dir());
  ASSERT_TRUE(in_start_folder.planted());
  // Where "\kivo.exe", from an empty install folder, would lead.
  const PlantedClient at_drive_root(start_dir().substr(0, 2));
  ASSERT_TRUE(at_drive_root.planted());

  const struct {
    const char* label;
    std::wstring install_dir;
  } cases[] = {
      {"a missing drive", drive + L"\\Kivo"},
      {"a file", file},
      {"an empty text", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::DeleteFileW((start_dir() + kClientRecordFile).c_str());
    ::DeleteFileW((start_dir() + kRestartLogFile).c_str());
    ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"InstallDir", c.install_dir));

    const ProcessResult run = RunRestarter(std::wstring(L"-crashedpid ") + kEndedPid + L" -x", start_dir());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0u);
    const std::string message = "Unable to chdir to " + Utf16ToUtf8(c.install_dir) + ".\r\n";
    EXPECT_EQ(CountOccurrences(run.output, "Unable to chdir"), 1u) << run.output;
    EXPECT_EQ(CountOccurrences(run.output, message), 1u) << run.output;
    EXPECT_EQ(CountOccurrences(run.output, kClientNotStarted), 1u) << run.output;
    EXPECT_EQ(ReadFileBytes(start_dir() + kRestartLogFile), kNotSeenLines);
    EXPECT_TRUE(ClientStartsIn(start_dir(), false).empty()) << "the start folder's kivo.exe was started";
    EXPECT_TRUE(ReadClientStarts(at_drive_root.folder()).empty()) << "the drive root's kivo.exe was started";
  }
}

TEST_F(RestarterTest, CreatesAMissingInstallFolderAndEndsWellWhenTheClientIsNotThere) {
  // The accented letter makes the run cover a folder name outside ASCII as well.
  const std::wstring missing = install_dir() + L"\\n\u00e9w";
  ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"InstallDir", missing));

  const ProcessResult run = RunRestarter(std::wstring(L"-crashedpid ") + kEndedPid + L" -x", start_dir());
  ASSERT_FALSE(run.timed_out) << "the failed launch must not wait for anyone";
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(CountOccurrences(run.output, "Unable to chdir"), 0u) << run.output;
  // Finding the file here shows that the folder was made and entered before the progress file was
  // opened.
  EXPECT_EQ(ReadFileBytes(missing + kRestartLogFile), kNotSeenLines);
}

TEST_F(RestarterTest, EachRunRewritesTheProgressFile) {
  {
    const kivo_test::ChildProcess crashed = StartCrashedClient(kShortLifeMs);
    ASSERT_TRUE(crashed);
    const ProcessResult first = RunRestarter(ReplacePid(L"-crashedpid {pid}", crashed.pid()), start_dir());
    ASSERT_FALSE(first.timed_out);
    ASSERT_EQ(Progress(), kWaitedLines);
    // Called for its wait alone: the first client has recorded its start before the second run
    // begins.
    ClientStartsIn(install_dir(), true);
  }
  const ProcessResult second = RunRestarter(std::wstring(L"-crashedpid ") + kEndedPid, start_dir());
  ASSERT_FALSE(second.timed_out);
  // The whole file is compared, so a second run that appended to the first one's lines would fail.
  EXPECT_EQ(Progress(), kNotSeenLines);
  ClientStartsIn(install_dir(), true);
}

TEST_F(RestarterTest, WithoutTheOptionChangesNothing) {
  // Known content is put there first, so that a file emptied, rewritten or deleted by the run
  // shows up as a difference.
  const std::string previous = "Calling ShellExecute.\r\n";
  ASSERT_TRUE(kivo_test::WriteFileBytes(install_dir() + kRestartLogFile, previous));
  const ProcessResult run = RunRestarter(L"-x y", start_dir());
  EXPECT_EQ(run.exit_code, kNoOptionExitCode);
  EXPECT_EQ(Progress(), previous);
  EXPECT_TRUE(ClientStartsIn(install_dir(), false).empty());

  // Not even the install folder is made.
  const std::wstring missing = install_dir() + L"\\missing";
  ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"InstallDir", missing));
  // The exit code alone would not show a folder created on the way, so the path is checked after
  // the run.
  EXPECT_EQ(RunRestarter(L"-x y", start_dir()).exit_code, kNoOptionExitCode);
  EXPECT_FALSE(PathExists(missing));
}

TEST_F(RestarterTest, WaitsAndStartsTheClientWhenTheProgressFileCannotBeCreated) {
  // A folder of that name: the file cannot be opened for writing.
  ASSERT_TRUE(::CreateDirectoryW((install_dir() + kRestartLogFile).c_str(), nullptr));
  // A short life lets the run finish by itself, and the sleeper's end afterwards is the evidence
  // of the wait, since no progress file can show it.
  const kivo_test::ChildProcess crashed = StartCrashedClient(kShortLifeMs);
  ASSERT_TRUE(crashed);

  const ProcessResult run = RunRestarter(ReplacePid(L"-crashedpid {pid} -x", crashed.pid()), start_dir());
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_FALSE(crashed.Running()) << "the restarter did not wait";
  const std::vector<ClientStart> starts = ClientStartsIn(install_dir(), true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, "-x");
}

}  // namespace
}  // namespace kivo_restarter_test
