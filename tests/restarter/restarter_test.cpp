// kivoRestarter as a real process: a sleeper stands in for the crashed
// client, and a fake client, copied into a scratch install folder as
// "kivo.exe", records how it was started.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_footprint.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "support/win.h"

namespace {

using kivo_test::DistPath;
using kivo_test::HelperPath;
using kivo_test::kClientKey;
using kivo_test::PathExists;
using kivo_test::ProcessResult;
using kivo_test::ReadFileBytes;
using kivo_test::ScopedClientKey;
using kivo_test::ScopedTempDir;
using kivo_test::Utf8ToWide;
using kivo_test::WaitUntil;
using kivo_test::WideToUtf8;

const wchar_t kRecordName[] = L"\\fake_client_record.txt";
const wchar_t kProgressName[] = L"\\restart_log.txt";

const std::string kWaitedLines =
    "Waiting on crashed process.\r\nDone waiting on crashed process.\r\nCalling ShellExecute.\r\n";
const std::string kNotSeenLines = "Crashed process ID not seen (already exited).\r\nCalling ShellExecute.\r\n";
const std::string kWaitingLine = "Waiting on crashed process.\r\n";

constexpr DWORD kNoOptionExitCode = 0xFFFFFFFF;
// An id far above the live ones: no such process.
constexpr wchar_t kEndedPid[] = L"999991";
// How long a sleeper that is meant to end by itself lives.
constexpr wchar_t kShortLifeMs[] = L"1500";
constexpr wchar_t kLongLifeMs[] = L"150000";
// Bounds on waiting for something a started process does, generous for a
// loaded machine.
constexpr DWORD kAppearTimeoutMs = 20000;
// How long a start that must not happen is given to show itself anyway.
constexpr DWORD kAbsenceGraceMs = 1000;

struct ClientStart {
  std::string args;
  std::string cwd;
};

// The fake client's records, one per start.
std::vector<ClientStart> ReadClientStarts(const std::wstring& folder) {
  std::vector<ClientStart> starts;
  const std::string text = ReadFileBytes(folder + kRecordName);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.compare(0, 5, "args=") == 0) starts.push_back({line.substr(5), ""});
    if (line.compare(0, 4, "cwd=") == 0 && !starts.empty()) starts.back().cwd = line.substr(4);
  }
  return starts;
}

bool HasEnded(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

size_t CountOccurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

std::wstring ReplacePid(std::wstring text, DWORD pid) {
  const std::wstring mark = L"{pid}";
  const size_t pos = text.find(mark);
  if (pos != std::wstring::npos) text.replace(pos, mark.size(), std::to_wstring(pid));
  return text;
}

// The crashed client: a helper that sleeps for the given milliseconds.
class Sleeper : public kivo_test::ScopedProcess {
 public:
  explicit Sleeper(const wchar_t* life_ms) : ScopedProcess(HelperPath(L"sleeper"), life_ms) {}
};

class RestarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"InstallDir", install_.path()));
    // Keeps the data folder that start-up creates out of the prefix.
    ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"UserSettingsPath", settings_.path()));
    ASSERT_TRUE(InstallFakeClient(install_.path()));
  }

  // A client that has written its record may still be ending, and the
  // scratch folders cannot go while its file is in use.
  void TearDown() override {
    for (const ScopedTempDir* folder : {&install_, &start_}) {
      const std::wstring client = folder->path() + L"\\kivo.exe";
      WaitUntil([&] { return ::DeleteFileW(client.c_str()) || !PathExists(client); }, kAppearTimeoutMs);
    }
  }

  static bool InstallFakeClient(const std::wstring& folder) {
    return ::CopyFileW(HelperPath(L"fake_client").c_str(), (folder + L"\\kivo.exe").c_str(), FALSE) != FALSE;
  }

  static ProcessResult RunRestarter(const std::wstring& args, const std::wstring& cwd) {
    return kivo_test::RunProcess(DistPath(L"kivoRestarter.exe"), args, cwd);
  }

  // The client's starts once the first has been recorded, or none.
  static std::vector<ClientStart> ClientStartsIn(const std::wstring& folder, bool expect_start) {
    if (expect_start) {
      WaitUntil([&] { return !ReadClientStarts(folder).empty(); }, kAppearTimeoutMs);
    } else {
      ::Sleep(kAbsenceGraceMs);
    }
    return ReadClientStarts(folder);
  }

  void ClearRunFiles() {
    ::DeleteFileW((install_.path() + kRecordName).c_str());
    ::DeleteFileW((install_.path() + kProgressName).c_str());
  }

  std::string Progress() const { return ReadFileBytes(install_.path() + kProgressName); }

  ScopedClientKey client_key_;
  ScopedTempDir install_{L"install"};
  ScopedTempDir settings_{L"settings"};
  ScopedTempDir start_{L"start"};
};

struct CommandLineCase {
  const char* label;
  const wchar_t* args;  // "{pid}" stands for the sleeper's id
  bool waits;
  bool starts_client;
  const char* client_args;
  const std::string* progress;  // null: no progress file
  DWORD exit_code;
};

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
    {"a process that has ended", L"-crashedpid 999991 -x", false, true, "-x", &kNotSeenLines, 0},
    {"no option", L"-crashed {pid} -x", false, false, "", nullptr, kNoOptionExitCode},
    {"nothing at all", L"", false, false, "", nullptr, kNoOptionExitCode},
};

TEST_F(RestarterTest, CommandLines) {
  for (const CommandLineCase& c : kCommandLineCases) {
    SCOPED_TRACE(c.label);
    ClearRunFiles();
    // One that lives long unless the restarter is meant to see it end.
    Sleeper crashed(c.waits ? kShortLifeMs : kLongLifeMs);
    ASSERT_TRUE(crashed.started());

    const ProcessResult run = RunRestarter(ReplacePid(c.args, crashed.pid()), start_.path());
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(HasEnded(crashed.handle()), c.waits) << "whether the crashed process had ended";
    if (c.progress) {
      EXPECT_EQ(Progress(), *c.progress);
    } else {
      EXPECT_FALSE(PathExists(install_.path() + kProgressName));
      EXPECT_FALSE(PathExists(start_.path() + kProgressName));
    }
    const std::vector<ClientStart> starts = ClientStartsIn(install_.path(), c.starts_client);
    if (!c.starts_client) {
      EXPECT_TRUE(starts.empty());
    } else if (starts.size() != 1) {
      ADD_FAILURE() << "the client was started " << starts.size() << " times";
    } else {
      EXPECT_EQ(starts[0].args, c.client_args);
      EXPECT_EQ(starts[0].cwd, install_.utf8());
    }
  }
}

// The restarter, started on a crashed process that is still there.
class WaitingRestarter : public kivo_test::ScopedProcess {
 public:
  WaitingRestarter(const Sleeper& crashed, const std::wstring& args, const std::wstring& cwd)
      : ScopedProcess(DistPath(L"kivoRestarter.exe"), ReplacePid(args, crashed.pid()), cwd) {}
};

TEST_F(RestarterTest, StartsTheClientOnlyAfterTheCrashedProcessEnded) {
  Sleeper crashed(kLongLifeMs);
  ASSERT_TRUE(crashed.started());
  WaitingRestarter restarter(crashed, L"-crashedpid {pid} -x y", start_.path());
  ASSERT_TRUE(restarter.started());

  // The line is on disk while the wait lasts.
  EXPECT_TRUE(WaitUntil([&] { return Progress() == kWaitingLine; }, kAppearTimeoutMs)) << Progress();
  EXPECT_FALSE(HasEnded(restarter.handle()));
  EXPECT_TRUE(ReadClientStarts(install_.path()).empty()) << "the client started during the wait";

  ASSERT_TRUE(::TerminateProcess(crashed.handle(), 1));
  ASSERT_EQ(::WaitForSingleObject(restarter.handle(), kAppearTimeoutMs), WAIT_OBJECT_0);
  DWORD exit_code = 1;
  ::GetExitCodeProcess(restarter.handle(), &exit_code);
  EXPECT_EQ(exit_code, 0u);
  EXPECT_EQ(Progress(), kWaitedLines);
  const std::vector<ClientStart> starts = ClientStartsIn(install_.path(), true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, "-x y");
}

TEST_F(RestarterTest, HasTheMainThreadAndTheGlobalWorkerOnly) {
  Sleeper crashed(kLongLifeMs);
  ASSERT_TRUE(crashed.started());
  WaitingRestarter restarter(crashed, L"-crashedpid {pid}", start_.path());
  ASSERT_TRUE(restarter.started());
  // Start-up is done once the flow has reached its wait.
  ASSERT_TRUE(WaitUntil([&] { return Progress() == kWaitingLine; }, kAppearTimeoutMs));

  EXPECT_EQ(kivo_test::ThreadCount(restarter.pid()), 2);
}

// The 60-second bound on a process that never ends is waited once, beside
// other kinds of processes, in tests/reliability/faults_test.cpp.

TEST_F(RestarterTest, GoesOnFromTheStartFolderWhenTheInstallFolderCannotBeEntered) {
  const std::wstring drive = kivo_test::MissingDrive();
  ASSERT_FALSE(drive.empty());
  const std::wstring file = install_.path() + L"\\a_file";
  ASSERT_TRUE(kivo_test::WriteFileBytes(file, "not a folder"));
  ASSERT_TRUE(InstallFakeClient(start_.path()));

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
    ::DeleteFileW((start_.path() + kRecordName).c_str());
    ::DeleteFileW((start_.path() + kProgressName).c_str());
    ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"InstallDir", c.install_dir));

    const ProcessResult run = RunRestarter(std::wstring(L"-crashedpid ") + kEndedPid + L" -x", start_.path());
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0u);
    const std::string message = "Unable to chdir to " + WideToUtf8(c.install_dir) + ".\r\n";
    EXPECT_EQ(CountOccurrences(run.output, "Unable to chdir"), 1u) << run.output;
    EXPECT_EQ(CountOccurrences(run.output, message), 1u) << run.output;
    EXPECT_EQ(ReadFileBytes(start_.path() + kProgressName), kNotSeenLines);
    const std::vector<ClientStart> starts = ClientStartsIn(start_.path(), true);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args, "-x");
    EXPECT_EQ(starts[0].cwd, start_.utf8());
  }
}

TEST_F(RestarterTest, CreatesAMissingInstallFolderAndEndsWellWhenTheClientIsNotThere) {
  const std::wstring missing = install_.path() + L"\\n\u00e9w";
  ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"InstallDir", missing));

  const ProcessResult run = RunRestarter(std::wstring(L"-crashedpid ") + kEndedPid + L" -x", start_.path());
  ASSERT_FALSE(run.timed_out) << "the failed launch must not wait for anyone";
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(CountOccurrences(run.output, "Unable to chdir"), 0u) << run.output;
  EXPECT_EQ(ReadFileBytes(missing + kProgressName), kNotSeenLines);
}

TEST_F(RestarterTest, EachRunRewritesTheProgressFile) {
  {
    Sleeper crashed(kShortLifeMs);
    ASSERT_TRUE(crashed.started());
    const ProcessResult first = RunRestarter(ReplacePid(L"-crashedpid {pid}", crashed.pid()), start_.path());
    ASSERT_FALSE(first.timed_out);
    ASSERT_EQ(Progress(), kWaitedLines);
    ClientStartsIn(install_.path(), true);
  }
  const ProcessResult second = RunRestarter(std::wstring(L"-crashedpid ") + kEndedPid, start_.path());
  ASSERT_FALSE(second.timed_out);
  EXPECT_EQ(Progress(), kNotSeenLines);
  ClientStartsIn(install_.path(), true);
}

TEST_F(RestarterTest, WithoutTheOptionChangesNothing) {
  const std::string previous = "Calling ShellExecute.\r\n";
  ASSERT_TRUE(kivo_test::WriteFileBytes(install_.path() + kProgressName, previous));
  const ProcessResult run = RunRestarter(L"-x y", start_.path());
  EXPECT_EQ(run.exit_code, kNoOptionExitCode);
  EXPECT_EQ(Progress(), previous);
  EXPECT_TRUE(ClientStartsIn(install_.path(), false).empty());

  // Not even the install folder is made.
  const std::wstring missing = install_.path() + L"\\missing";
  ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"InstallDir", missing));
  EXPECT_EQ(RunRestarter(L"-x y", start_.path()).exit_code, kNoOptionExitCode);
  EXPECT_FALSE(PathExists(missing));
}

TEST_F(RestarterTest, WaitsAndStartsTheClientWhenTheProgressFileCannotBeCreated) {
  // A folder of that name: the file cannot be opened for writing.
  ASSERT_TRUE(::CreateDirectoryW((install_.path() + kProgressName).c_str(), nullptr));
  Sleeper crashed(kShortLifeMs);
  ASSERT_TRUE(crashed.started());

  const ProcessResult run = RunRestarter(ReplacePid(L"-crashedpid {pid} -x", crashed.pid()), start_.path());
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_TRUE(HasEnded(crashed.handle())) << "the restarter did not wait";
  const std::vector<ClientStart> starts = ClientStartsIn(install_.path(), true);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, "-x");
}

}  // namespace
