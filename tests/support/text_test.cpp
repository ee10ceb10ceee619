// UTF-8 and UTF-16 conversions: no Windows, so they also run natively.
#include "support/text/text.h"
#include "support/hex_dump.h"
#include "support/text_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kivo::WideString;

using kivo_test::Hex;
using kivo_test::WellFormedCases;

TEST(Utf8ToUtf16Test, DecodesWellFormedText) {
  for (const auto& c : WellFormedCases()) {
    SCOPED_TRACE(c.label);
    // The length is passed explicitly, because with -1 the row with a NUL inside would end after
    // its first letter.
    EXPECT_EQ(Hex(Utf8ToUtf16(c.utf8.data(), static_cast<int>(c.utf8.size()))), Hex(c.utf16));
  }
}

TEST(Utf16ToUtf8Test, EncodesWellFormedText) {
  for (const auto& c : WellFormedCases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Hex(Utf16ToUtf8(c.utf16.data(), static_cast<int>(c.utf16.size()))), Hex(c.utf8));
  }
}

TEST(Utf8ToUtf16Test, StringFormConvertsEveryByte) {
  for (const auto& c : WellFormedCases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Hex(Utf8ToUtf16(c.utf8)), Hex(c.utf16));
  }
}

struct DecodeCase {
  const char* label;
  std::string utf8;
  WideString expected;
};

TEST(Utf8ToUtf16Test, DecodesIllFormedInputByFixedRules) {
  // The lead byte alone decides how many bytes are taken, and each later byte gives its low six
  // bits unchecked. So "\xE6" "ABC" becomes 0x6000 + (1 << 6) + 2 = 0x6042 and leaves 'C' over. A
  // stray continuation byte acts as a two-byte lead: 0x80 adds nothing and 'A' gives 1. Surrogate
  // values pass through, but values above 0x10FFFF become one 0xFFFD for the whole sequence.
  // Literals are split before letters such as 'A', which would otherwise extend the hex escape.
  const DecodeCase cases[] = {
      {"overlong NUL stays inside the result", "\xC0\x80", WideString{0x0000}},
      {"overlong two-byte", "\xC1\xBF", WideString{0x007F}},
      {"overlong three-byte", "\xE0\x81\x81", WideString{0x0041}},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", WideString{0xFFFF}},
      {"encoded high surrogate", "\xED\xA0\x80", WideString{0xD800}},
      {"encoded low surrogate", "\xED\xBF\xBF", WideString{0xDFFF}},
      {"one above the last code point", "\xF4\x90\x80\x80", WideString{0xFFFD}},
      {"largest four-byte form", "\xF7\xBF\xBF\xBF", WideString{0xFFFD}},
      {"five-byte form", "\xF8\x88\x80\x80\x80", WideString{0xFFFD}},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80", WideString{0xFFFD}},
      // Bits shifted out above bit 31 are lost, so this one decodes to 0.
      {"seven-byte form, then a letter", "\xFE\x80\x80\x80\x80\x80\x80" "A", WideString{0x0000, 'A'}},
      {"stray continuation takes the next byte", "\x80" "A", WideString{0x0001}},
      {"stray continuation byte pair", "\x80\x80", WideString{0x0000}},
      {"continuation bytes are not checked", "\xC3" "A", WideString{0x00C1}},
      {"lead swallows letters", "\xE6" "ABC", WideString{0x6042, 'C'}},
      {"single-byte code page text", "\xE9" "ab", WideString{0x9862}},
      {"two leads in a row", "\xC3\xC3" "A", WideString{0x00C3, 'A'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Hex(Utf8ToUtf16(c.utf8.data(), static_cast<int>(c.utf8.size()))), Hex(c.expected));
  }
}

TEST(Utf8ToUtf16Test, SequenceCutShortByTheEndGivesOneReplacement) {
  const std::string sequences[] = {
      "\xC3\xA9",
      "\xE6\xB5\x8B",
      "\xF0\x9F\x98\x80",
      "\xF8\x88\x80\x80\x80",
      "\xFE\x80\x80\x80\x80\x80\x80",
  };
  for (const auto& sequence : sequences) {
    // Takes every proper prefix, from the lead byte alone to all but the last byte. The three-byte
    // sequence is cut after one and after two bytes, and either way a single 0xFFFD must follow
    // the 'A'.
    for (size_t cut = 1; cut < sequence.size(); ++cut) {
      const std::string input = "A" + sequence;
      const int length = static_cast<int>(1 + cut);
      SCOPED_TRACE(Hex(input.substr(0, length)));
      // The rest of the sequence is in memory right after the cut; the
      // decoder must not take it.
      EXPECT_EQ(Hex(Utf8ToUtf16(input.data(), length)), Hex(WideString{'A', 0xFFFD}));
    }
  }
}

TEST(Utf8ToUtf16Test, LengthRules) {
  // Five bytes of text plus the literal's own NUL, so length 5 covers the inner NUL and stops
  // before the closing one.
  const char text[] = "ab\0cd";
  const struct {
    const char* label;
    int length;
    WideString expected;
  } cases[] = {
      {"-1 stops at the first NUL", -1, WideString{'a', 'b'}},
      {"explicit length covers the NUL", 5, WideString{'a', 'b', 0, 'c', 'd'}},
      {"explicit length stops early", 1, WideString{'a'}},
      {"length 0", 0, WideString{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Hex(Utf8ToUtf16(text, c.length)), Hex(c.expected));
  }
  // With -1 the terminator ends the input and is not part of the result, so an empty text gives an
  // empty string and not one NUL unit.
  EXPECT_TRUE(Utf8ToUtf16("", -1).empty());
  EXPECT_TRUE(Utf8ToUtf16(std::string()).empty());
}

struct EncodeCase {
  const char* label;
  WideString utf16;
  std::string expected;
};

TEST(Utf16ToUtf8Test, EncodesIllFormedInputByFixedRules) {
  // A high surrogate takes the next unit with it whatever that is, and a pair that does not match
  // gives one U+FFFD. In 0xD800, 0xD800, 0xDC00 the first two units make one replacement and the
  // low surrogate left alone makes the second. A low surrogate in first position consumes only
  // itself.
  const EncodeCase cases[] = {
      {"lone low surrogate", WideString{0xDC00}, "\xEF\xBF\xBD"},
      {"lone low surrogate between letters", WideString{'a', 0xDFFF, 'b'}, "a\xEF\xBF\xBD" "b"},
      {"high surrogate as the last unit", WideString{'a', 0xD800}, "a\xEF\xBF\xBD"},
      {"high surrogate consumes the letter after it", WideString{0xD83D, 'A', 'B'}, "\xEF\xBF\xBD" "B"},
      {"high surrogate consumes a NUL after it", WideString{0xDBFF, 0, 'x'}, "\xEF\xBF\xBD" "x"},
      {"two high surrogates, then a low one", WideString{0xD800, 0xD800, 0xDC00},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"pair in the wrong order", WideString{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"replacement character itself", WideString{0xFFFD}, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Hex(Utf16ToUtf8(c.utf16.data(), static_cast<int>(c.utf16.size()))), Hex(c.expected));
  }
}

TEST(Utf16ToUtf8Test, LengthRules) {
  // Lengths count units, not bytes: four units give five bytes, since 0x00E9 takes two. That
  // expected string states its size of 5, because a plain literal would end at the inner NUL.
  const kivo::WideChar text[] = {'a', 0x00E9, 0, 'c', 0};
  const struct {
    const char* label;
    int length;
    std::string expected;
  } cases[] = {
      {"-1 stops at the first NUL", -1, "a\xC3\xA9"},
      {"explicit length keeps the NUL byte", 4, std::string("a\xC3\xA9\0c", 5)},
      {"explicit length stops early", 1, "a"},
      {"length 0", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Hex(Utf16ToUtf8(text, c.length)), Hex(c.expected));
  }
  const kivo::WideChar empty[] = {0};
  EXPECT_TRUE(Utf16ToUtf8(empty, -1).empty());
}

}  // namespace
