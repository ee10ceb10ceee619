// "restart_log.txt" is written only as a file of its own: a name that is a
// link, or a second name of another file, is left as it is, and so is what
// it points to, while the restarter still waits and starts the client.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/unix_links.h"
#include "restarter_fixture.h"
#include "support/win/win.h"

namespace kivo_restarter_test {
namespace {

using kivo_test::ProcessResult;
using kivo_test::ReadFileBytes;
using kivo_test::RunUnixScript;
using kivo_test::ScopedTempDir;
using kivo_test::ShellQuoted;
using kivo_test::UnixPath;

const std::string kForeignBytes = "another program's file\nkept as it is\n";
// The one log line of a run that leaves the progress file's name alone.
constexpr char kNotWritten[] = "restart_log.txt is not written";

enum class Name { kLinkToAFile, kDanglingLink, kSecondName };

const struct {
  const char* label;
  Name name;
} kNames[] = {
    {"a link to another file", Name::kLinkToAFile},
    {"a link to nothing", Name::kDanglingLink},
    {"a second name of another file", Name::kSecondName},
};

// Whether `path` exists on the Linux side, where a dangling link can be
// seen (Wine hides it from the Windows side).  `test_flag` is test(1)'s.
bool UnixTest(const char* test_flag, const std::wstring& path) {
  return RunUnixScript(std::string("test ") + test_flag + " " + ShellQuoted(UnixPath(path)));
}

TEST_F(RestarterTest, LeavesAProgressFileNameThatIsALinkOrASecondNameAlone) {
  const std::wstring progress = install_dir() + kRestartLogFile;
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.label);
    ClearRunFiles();
    const ScopedTempDir foreign_dir(L"foreign");
    const std::wstring foreign = foreign_dir.path() + L"\\other.txt";
    if (c.name != Name::kDanglingLink) {
      ASSERT_TRUE(kivo_test::WriteFileBytes(foreign, kForeignBytes));
    }
    // Wine makes no links from the Windows side; a Unix link inside the
    // prefix's drive_c is how it shows one (tests/common/unix_links.h).  It
    // is declared after the folders, so it goes before them.
    std::optional<kivo_test::ScopedUnixLink> link;
    if (c.name == Name::kSecondName) {
      ASSERT_TRUE(
          RunUnixScript("ln -- " + ShellQuoted(UnixPath(foreign)) + " " + ShellQuoted(UnixPath(progress))));
    } else {
      link.emplace(progress, foreign);
      ASSERT_TRUE(link->made());
    }
    const kivo_test::ChildProcess crashed = StartCrashedClient(kShortLifeMs);
    ASSERT_TRUE(crashed);

    const ProcessResult run = RunRestarter(ReplacePid(L"-crashedpid {pid} -x", crashed.pid()), start_dir());

    ASSERT_TRUE(run.started && !run.timed_out);
    if (c.name == Name::kDanglingLink) {
      EXPECT_FALSE(UnixTest("-e", foreign)) << "a file was made where the link points";
    } else {
      EXPECT_EQ(ReadFileBytes(foreign), kForeignBytes);
    }
    EXPECT_TRUE(UnixTest(c.name == Name::kSecondName ? "-f" : "-L", progress)) << "the name was removed";
    EXPECT_EQ(CountOccurrences(run.output, kNotWritten), 1u) << run.output;
    EXPECT_FALSE(crashed.Running()) << "the restarter did not wait";
    EXPECT_EQ(ClientStartsIn(install_dir(), true).size(), 1u) << "starts of the client";
    if (c.name == Name::kSecondName) ::DeleteFileW(progress.c_str());
  }
}

}  // namespace
}  // namespace kivo_restarter_test
