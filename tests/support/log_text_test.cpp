// The log's text rules that need no Windows, so they also run natively.
#include "support/log/log_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
