#include "support/log/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/processes.h"
#include "support/text/text.h"
#include "support/win/system_error_text.h"

namespace {

constexpr DWORD kCodeWithoutText = 0x20000001;  // a customer code
const char kPrefixPattern[] = "\\{([0-9]+\\.[0-9]{3}) ([0-9A-F]{4,})\\} ";

// The system's text for `code` as the log should show it: trailing white
// space gone and, since the helper's output is in text mode, every line
// feed inside it written as CR LF.
std::string SystemText(DWORD code) {
  wchar_t wide[kSysErrorTextSize];
  const size_t length = kivo::SystemErrorText(code, wide, kSysErrorTextSize);
  // In the ANSI code page, as the log writes it.
  std::string result(kSysErrorTextSize * 2, '\0');
  result.resize(static_cast<size_t>(::WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), result.data(),
                                                          static_cast<int>(result.size()), nullptr, nullptr)));
  std::string converted;
  for (const char c : result) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

std::string RunScenario(const char* scenario) {
  const auto result =
      kivo_test::RunProcess(kivo_test::HelperPath(L"log_writer"), Utf8ToUtf16(scenario));
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0u);
  return result.output;
}

// Every prefix as "<P>", so that whole outputs compare byte for byte apart
// from the times and thread ids, which other tests check.
std::string MarkPrefixes(const std::string& output) {
  return std::regex_replace(output, std::regex(kPrefixPattern), "<P>");
}

struct Line {
  std::string seconds;
  std::string thread_field;
  unsigned long thread_id;
  std::string text;
};

// Splits the output into prefixed lines; a line that does not start with a
// prefix fails the test.
std::vector<Line> ParseLines(const std::string& output) {
  std::vector<Line> lines;
  const std::regex line_pattern(std::string("^") + kPrefixPattern + "(.*)$");
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find("\r\n", start);
    if (end == std::string::npos) end = output.size();
    const std::string raw = output.substr(start, end - start);
    std::smatch match;
    if (!std::regex_match(raw, match, line_pattern)) {
      ADD_FAILURE() << "not a log line: " << raw.substr(0, 120);
    } else {
      lines.push_back({match[1], match[2], std::stoul(match[2], nullptr, 16), match[3]});
    }
    start = end + 2;
  }
  return lines;
}

std::string FormatThreadId(unsigned long id) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%04lX", id);
  return buffer;
}

TEST(LogOutputTest, FirstLineCountsFromTheLogsFirstUse) {
  const auto lines = ParseLines(RunScenario("first_line"));
  ASSERT_EQ(lines.size(), 2u);
  // The helper waits half a second before its first line.
  EXPECT_LT(std::stod(lines[0].seconds), 0.2) << lines[0].seconds;
  EXPECT_GE(std::stod(lines[1].seconds) - std::stod(lines[0].seconds), 0.19);
  // The message holds the thread id as the helper itself read it.
  EXPECT_EQ("thread " + lines[0].thread_field, lines[0].text);
  EXPECT_EQ(lines[0].thread_field, FormatThreadId(lines[0].thread_id));
  EXPECT_EQ(lines[1].thread_field, lines[0].thread_field);
  EXPECT_EQ(lines[1].text, "later");
}

TEST(LogOutputTest, ExactBytesOfEachScenario) {
  const struct {
    const char* scenario;
    std::string expected;
  } cases[] = {
      {"line_feeds",
       "<P>Unable to chdir to C:\\x.\r\n"
       "<P>abc\r\n"
       "<P>cr\r\r\n"
       "<P>\r\n"
       // An empty text, an empty argument and no format at all: only the
       // prefix, and the next one follows on the same line.
       "<P><P><P><P>after empty\r\n"
       "<P>mid\r\nline\r\n"
       "<P>blank \r\n"
       // A NUL byte ends the written text, but the formatted length decides
       // what is empty and which line feeds are trailing.
       "<P>\r\n"
       "<P>a\r\n\r\n"},
      {"cut",
       "<P>" + std::string(4080, 'x') + "\r\n" +
       "<P>" + std::string(4080, 'e') + "\r\n" +
       "<P>" + std::string(4080, 'f') + "\r\n" +
       "<P>" + std::string(4079, 'l') + "\r\n" +
       "<P>" + std::string(4080, 'n') + "\r\n" +
       "<P>done\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    EXPECT_EQ(MarkPrefixes(RunScenario(c.scenario)), c.expected);
  }
}

TEST(LogOutputTest, FirstSysErrorTokenBecomesTheSystemsText) {
  const std::string not_found = SystemText(ERROR_FILE_NOT_FOUND);
  const std::string denied = SystemText(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(not_found.empty());
  ASSERT_FALSE(denied.empty());
  ASSERT_EQ(SystemText(kCodeWithoutText), "");
  const std::string expected = "<P>open failed: " + not_found + " then __syserror__\r\n" +
                               "<P>C:\\kivo.exe: " + denied + " (5)\r\n" +
                               "<P>from an argument: " + not_found + "\r\n" +
                               "<P>[]\r\n" +
                               "<P>" + std::string(4070, 'p') + "\r\n" +
                               "<P>after a full buffer: " + denied + "\r\n";
  EXPECT_EQ(MarkPrefixes(RunScenario("syserror")), expected);
}

// The helper's tick source changes the last error each time the log reads
// the tick: at the log's start and in each prefix.
TEST(LogOutputTest, LastErrorSurvivesTheStepsBeforeItIsRead) {
  const std::string expected = "<P>first: " + SystemText(ERROR_FILE_NOT_FOUND) + "\r\n" +
                               "<P>second: " + SystemText(ERROR_ACCESS_DENIED) + "\r\n";
  EXPECT_EQ(MarkPrefixes(RunScenario("clobbered_error")), expected);
}

TEST(LogOutputTest, LinesOfSeveralThreadsStayWhole) {
  const auto lines = ParseLines(RunScenario("threads"));
  constexpr size_t kThreads = 4;
  constexpr int kLinesPerThread = 200;
  ASSERT_EQ(lines.size(), 2 + kThreads * kLinesPerThread);
  EXPECT_EQ(lines.front().text, "start");
  EXPECT_EQ(lines.back().text, "end");
  const unsigned long main_thread = lines.front().thread_id;
  const std::regex worker_line("worker ([0-9A-F]{4,}) line ([0-9]+) \\.{300}");
  std::map<unsigned long, int> next_line;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const Line& line = lines[i];
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line.text, match, worker_line)) << "line " << i;
    // Each line carries the id of the thread that wrote it.
    ASSERT_EQ(std::string(match[1]), line.thread_field) << "line " << i;
    ASSERT_NE(line.thread_id, main_thread);
    ASSERT_EQ(std::stoi(match[2]), next_line[line.thread_id]++) << "line " << i;
  }
  EXPECT_EQ(next_line.size(), kThreads);
}

TEST(LogOutputTest, ElapsedTimeAcrossTheTickWrap) {
  const auto lines = ParseLines(RunScenario("tick_wrap"));
  const char* const expected[] = {"0.000", "0.999", "1.000", "1.500", "3723.500", "4294967.295"};
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(lines[i].seconds, expected[i]);
    EXPECT_EQ(lines[i].text, "tick " + std::to_string(i + 1));
  }
}

// What an argument brings is escaped, whatever the conversion; the
// format's own text stays, its line feed too.
TEST(LogOutputTest, AnArgumentCannotStartALine) {
  const std::string output = RunScenario("forged");
  std::vector<std::string> lines;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find("\r\n", start);
    if (end == std::string::npos) end = output.size();
    lines.push_back(std::regex_replace(output.substr(start, end - start), std::regex(std::string("^") + kPrefixPattern),
                                       "<P>", std::regex_constants::format_first_only));
    start = end + 2;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "<P>value [x\\n{9.999 0F0F} forged\\r\\x1B]",
                       "<P>C:\\new\\tab [\\t]",
                       "<P>own",
                       "argument\\n",
                       // Width and precision count the bytes as given.
                       "<P>[    \\n] [\\x7Fa  ] [  \\r] [\\x01] a\\x1B -7% 42 001B",
                   }));
}

}  // namespace
