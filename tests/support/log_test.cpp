#include "support/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/log_text.h"
#include "common/paths.h"
#include "common/processes.h"
#include "support/unique_handle.h"

namespace {

constexpr DWORD kCodeWithoutText = 0x20000001;  // a customer code
const char kPrefixPattern[] = "\\{([0-9]+\\.[0-9]{3}) ([0-9A-F]{4,})\\} ";

// The system's text for `code` as the log should show it: trailing white
// space gone and, since the helper's output is in text mode, every line
// feed inside it written as CR LF.
std::string SystemText(DWORD code) {
  ktl::unique_hlocal_ptr<char> text;
  std::string result;
  if (::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(text.put()), 0,
                       nullptr) != 0) {
    result.assign(text.get(), std::min<size_t>(std::strlen(text.get()), kSysErrorTextSize - 1));
  }
  while (!result.empty() && std::strchr(" \t\n\v\f\r", result.back()) != nullptr) result.pop_back();
  std::string converted;
  for (const char c : result) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

std::string RunScenario(const char* scenario) {
  const auto result =
      kivo_test::RunProcess(kivo_test::HelperPath(L"log_writer"), kivo_test::Utf8ToWide(scenario));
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

TEST(FormatToBufferTest, ResultAndBuffer) {
  const std::string empty;
  const std::string s255(255, 'a');
  const std::string s256(256, 'b');
  const std::string s1000(1000, 'c');
  const struct {
    const char* label;
    const std::string* argument;  // for "%s"; null: the format "abc %d" with 42
    int result;
    std::string buffer;
  } cases[] = {
      {"short text", nullptr, 6, "abc 42"},
      {"empty text", &empty, 0, ""},
      {"exactly fits", &s255, 255, s255},
      {"one byte too long", &s256, 256, s256.substr(0, 255)},
      {"far too long", &s1000, 256, s1000.substr(0, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char buffer[kFormatBufferSize + 1];
    std::memset(buffer, '#', sizeof(buffer));
    const int result = c.argument ? FormatToBuffer(buffer, "%s", c.argument->c_str())
                                  : FormatToBuffer(buffer, "abc %d", 42);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(buffer[kFormatBufferSize], '#') << "written past the buffer";
  }
}

TEST(FormatToBufferTest, NullBufferOrFormatWritesNothing) {
  EXPECT_EQ(FormatToBuffer(nullptr, "abc"), -1);
  char buffer[kFormatBufferSize] = "untouched";
  const char* volatile no_format = nullptr;
  EXPECT_EQ(FormatToBuffer(buffer, no_format), -1);
  EXPECT_STREQ(buffer, "untouched");
}

// Thread ids of Wine stay far below 0x10000, so the wide ids are checked on
// the prefix format itself.
TEST(FormatToBufferTest, PrefixFormat) {
  const struct {
    double seconds;
    unsigned thread_id;
    const char* expected;
  } cases[] = {
      {0.0, 0x0A3C, "{0.000 0A3C} "},
      {12.345, 0x01F4, "{12.345 01F4} "},
      {3723.5, 0x12A40, "{3723.500 12A40} "},
      {0.0, 0x1A4, "{0.000 01A4} "},
      {1.0, 0x12345, "{1.000 12345} "},
      {4294967.295, 0xFFFFFFFF, "{4294967.295 FFFFFFFF} "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    char buffer[kFormatBufferSize];
    EXPECT_EQ(FormatToBuffer(buffer, kLogPrefixFormat, c.seconds, c.thread_id),
              static_cast<int>(std::strlen(c.expected)));
    EXPECT_STREQ(buffer, c.expected);
  }
}

// The texts as Wine's English messages give them, with the line break the
// system puts after each one removed.
TEST(GetSysErrorTextTest, TextOfTheLastError) {
  const struct {
    const char* label;
    DWORD code;
    const char* text;
  } cases[] = {
      {"file not found", ERROR_FILE_NOT_FOUND, "File not found."},
      {"access denied", ERROR_ACCESS_DENIED, "Access denied."},
      {"already exists", ERROR_ALREADY_EXISTS, "File already exists."},
      {"no system text", kCodeWithoutText, ""},
      {"text with an insert", ERROR_BAD_EXE_FORMAT, "Bad EXE format for %1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char buffer[kSysErrorTextSize];
    std::memset(buffer, '#', sizeof(buffer));
    ::SetLastError(c.code);
    GetSysErrorText(buffer);
    EXPECT_EQ(std::string(buffer), c.text);
  }
}

// A system text with an insert is given as it stands: the log passes no
// insert arguments, so they must not be read.
TEST(GetSysErrorTextTest, InsertsStayAsWritten) {
  char buffer[kSysErrorTextSize];
  ::SetLastError(ERROR_BAD_EXE_FORMAT);
  GetSysErrorText(buffer);
  EXPECT_NE(std::string(buffer).find("%1"), std::string::npos) << buffer;
}

TEST(EscapeControlCharactersTest, ControlCharactersBecomeEscapesAndAllElseStays) {
  const struct {
    const char* label;
    std::string text;
    size_t capacity;
    std::string expected;
  } cases[] = {
      {"line feed", "a\nb", 64, "a\\nb"},
      {"carriage return", "a\rb", 64, "a\\rb"},
      {"tab", "a\tb", 64, "a\\tb"},
      {"escape", "\x1B[2J", 64, "\\x1B[2J"},
      {"other C0 controls", std::string("\x01\x1F\v\f", 4), 64, "\\x01\\x1F\\x0B\\x0C"},
      {"delete", "a\x7F", 64, "a\\x7F"},
      {"a forged line", "x\n{9.999 0F0F} Removal: 25 removed", 64, "x\\n{9.999 0F0F} Removal: 25 removed"},
      {"backslashes of a path stay", "C:\\new\\tab.txt", 64, "C:\\new\\tab.txt"},
      {"UTF-8 text stays byte for byte", "\xD0\x9A\xD0\xB8\xE6\xB8\xAC \xEF\xBD\x98 \xF0\x9F\x98\x80", 64,
       "\xD0\x9A\xD0\xB8\xE6\xB8\xAC \xEF\xBD\x98 \xF0\x9F\x98\x80"},
      {"code page bytes above 0x7F stay", "\x80\x85\x9F\xA0\xFF", 64, "\x80\x85\x9F\xA0\xFF"},
      {"an escape that does not fit is left out whole", "abc\x1B", 6, "abc"},
      {"an escape that fits exactly", "ab\n", 4, "ab\\n"},
      {"the text after a left-out escape goes too", "a\x1B" "bcdef", 4, "a"},
      {"no room", "abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char out[64];
    const size_t written = kivo::EscapeControlCharacters(c.text, out, c.capacity);
    EXPECT_EQ(std::string(out, written), c.expected);
    if (c.capacity == sizeof(out)) {
      EXPECT_EQ(kivo::HasControlCharacters(c.text), c.expected != c.text);
    }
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

TEST(TrimTrailingSpaceTest, OnlyPosixWhiteSpaceAtTheEnd) {
  const struct {
    const char* label;
    const char* text;
    const char* expected;
  } cases[] = {
      {"system line break", "Access denied.\r\n", "Access denied."},
      {"every POSIX blank", "a \t\n\v\f\r", "a"},
      {"inner blanks stay", " a b ", " a b"},
      {"only blanks", " \r\n", ""},
      {"empty", "", ""},
      {"no-break space of an ANSI code page stays", "a\xA0", "a\xA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char buffer[32];
    std::strcpy(buffer, c.text);
    kivo::TrimTrailingSpace(buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
}

}  // namespace
