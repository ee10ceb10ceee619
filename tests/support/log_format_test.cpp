// The log's formatting in-process: the bounded format buffer, the line
// prefix and the system's error texts.  No registry, file or process state,
// so the cases share one prefix.
#include "support/log/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/win/win.h"

namespace {

constexpr DWORD kCodeWithoutText = 0x20000001;  // a customer code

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

}  // namespace
