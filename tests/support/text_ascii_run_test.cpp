// The conversions copy a leading run of ASCII several characters at a time.
// These rows put each kind of character that ends such a run at every
// offset of that copy: a run that stops one character early or late, or
// drops what follows it, shows as a difference to converting the tail alone
// (an ASCII character never takes part in its neighbour's sequence, so the
// two must agree).
#include "support/text/text.h"
#include "support/hex_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using kivo::WideString;

using kivo_test::Hex;

// Longer than two steps of the copy, with the highest ASCII value in it.
const std::string kAscii = "ab\x7F" "defghijk";

TEST(AsciiRunTest, Utf8RunEndsExactlyAtTheFirstOtherByte) {
  const struct {
    const char* label;
    std::string tail;
  } tails[] = {
      {"end of input", ""},
      {"NUL byte", std::string("\0x", 2)},
      {"two-byte sequence, then ASCII", "\xC3\xA9xyz"},
      {"four-byte sequence", "\xF0\x9F\x98\x80"},
      {"continuation byte in lead position", "\x80" "A"},
      {"single-byte code page text", "\xE9" "ab"},
      {"sequence cut short by the end", "\xE2\x82"},
      {"above the last code point", "\xF4\x90\x80\x80"},
  };
  for (size_t length = 0; length <= kAscii.size(); ++length) {
    const std::string prefix = kAscii.substr(0, length);
    const WideString prefix_units(prefix.begin(), prefix.end());
    for (const auto& row : tails) {
      SCOPED_TRACE(std::string(row.label) + ", after " + std::to_string(length) + " ASCII bytes");
      const std::string text = prefix + row.tail;
      EXPECT_EQ(Hex(Utf8ToUtf16(text)), Hex(prefix_units + Utf8ToUtf16(row.tail)));
    }
  }
}

TEST(AsciiRunTest, Utf16RunEndsExactlyAtTheFirstOtherUnit) {
  const struct {
    const char* label;
    WideString tail;
  } tails[] = {
      {"end of input", {}},
      {"NUL unit", WideString{0x0000, 'x'}},
      {"two-byte character, then ASCII", WideString{0x00E9, 'x', 'y', 'z'}},
      {"first unit with a bit above ASCII", WideString{0x0080}},
      {"ASCII value in the high byte", WideString{0x4100}},
      {"surrogate pair", WideString{0xD83D, 0xDE00}},
      {"lone low surrogate", WideString{0xDC00, 'x'}},
      {"high surrogate before ASCII", WideString{0xD800, 'A', 'B'}},
      {"high surrogate at the end", WideString{0xD800}},
  };
  for (size_t length = 0; length <= kAscii.size(); ++length) {
    const std::string prefix = kAscii.substr(0, length);
    const WideString prefix_units(prefix.begin(), prefix.end());
    for (const auto& row : tails) {
      SCOPED_TRACE(std::string(row.label) + ", after " + std::to_string(length) + " ASCII units");
      const WideString text = prefix_units + row.tail;
      EXPECT_EQ(Hex(Utf16ToUtf8(text.data(), static_cast<int>(text.size()))),
                Hex(prefix + Utf16ToUtf8(row.tail.data(), static_cast<int>(row.tail.size()))));
    }
  }
}

}  // namespace
