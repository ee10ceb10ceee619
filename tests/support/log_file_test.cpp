// The log file: what standard output gets, byte for byte, in a file shared
// by more than one process, through the log_writer helper.
#include "support/log/log_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "common/processes.h"
#include "support/text/text.h"

namespace {

using kivo_test::HelperPath;
using kivo_test::ReadFileBytes;

class LogFileTest : public ::testing::Test {
 protected:
  std::wstring Args(const char* scenario) const {
    return Utf8ToUtf16(scenario) + L" \"" + path_ + L"\"";
  }
  std::string Run(const char* scenario) const {
    const auto result = kivo_test::RunProcess(HelperPath(L"log_writer"), Args(scenario));
    EXPECT_TRUE(result.started && !result.timed_out);
    EXPECT_EQ(result.exit_code, 0u);
    return result.output;
  }

  kivo_test::ScopedTempDir dir_{L"log_file"};
  const std::wstring path_ = dir_.path() + L"\\uninstall \x043B\x043E\x0433.log";
};

// The same bytes as standard output: prefixes, cut messages, line feeds
// inside a message as CR LF, empty messages that leave a prefix for the
// next line, the system's texts.
TEST_F(LogFileTest, TheFileGetsStandardOutputsBytes) {
  for (const char* scenario : {"line_feeds", "cut", "syserror", "forged"}) {
    SCOPED_TRACE(scenario);
    kivo_test::RemoveTree(path_);
    const std::string output = Run(scenario);
    EXPECT_EQ(ReadFileBytes(path_), output);
  }
}

TEST_F(LogFileTest, AnExistingFileIsAppendedTo) {
  ASSERT_TRUE(kivo_test::WriteFileBytes(path_, "an earlier run\r\n"));
  const std::string output = Run("line_feeds");
  EXPECT_EQ(ReadFileBytes(path_), "an earlier run\r\n" + output);
}

// The lines written before the file was opened go to it first; a line for
// the file alone does not reach standard output.
TEST_F(LogFileTest, EarlierLinesComeFirstAndFileOnlyLinesStayThere) {
  const std::string output = Run("before_open");
  const std::vector<std::string> file = kivo_test::LogMessages(ReadFileBytes(path_));
  const std::vector<std::string> out = kivo_test::LogMessages(output);
  ASSERT_EQ(out.size(), 3u) << output;
  EXPECT_EQ(out[2], "after the file");
  EXPECT_EQ(file, std::vector<std::string>({out[0], out[1], out[2], "only in the file"}));
}

// Two processes of four threads each write at once: every line arrives
// whole, none overwrites another.
TEST_F(LogFileTest, LinesOfTwoProcessesNeverMix) {
  constexpr size_t kLinesEach = 2 + 4 * 200;
  {
    const kivo_test::ChildProcess first = kivo_test::ChildProcess::Start(HelperPath(L"log_writer"), Args("threads"));
    const kivo_test::ChildProcess second = kivo_test::ChildProcess::Start(HelperPath(L"log_writer"), Args("threads"));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(kivo_test::WaitUntil([&] { return !first.Running() && !second.Running(); }, kivo_test::kGenerousWaitMs, 100));
  }
  const std::regex whole(R"(\{[0-9]+\.[0-9]{3} [0-9A-F]{4,}\} (start|end|worker [0-9A-F]{4,} line [0-9]+ \.{300}))");
  const std::vector<std::string> lines = kivo_test::SplitLines(ReadFileBytes(path_));
  EXPECT_EQ(lines.size(), 2 * kLinesEach);
  size_t broken = 0;
  for (const std::string& line : lines) broken += std::regex_match(line, whole) ? 0 : 1;
  EXPECT_EQ(broken, 0u);
}

}  // namespace
