// The log's text rules that need no Windows, so they also run natively.
#include "support/log_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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
