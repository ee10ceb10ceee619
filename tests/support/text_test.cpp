/*
 * Pins down the conversions between UTF-8 and UTF-16, including the exact result for ill-formed
 * input, and those from Windows code pages. One table of well-formed text serves both directions
 * and the allocating forms, while ill-formed input has a table per direction because it does not
 * survive a round trip. Results of the UTF-8 and UTF-16 conversions are compared through Hex. The
 * code page conversions at the end follow a stricter rule: they give the whole text or
 * std::nullopt.
 */
#include "support/text.h"
#include "support/hex_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/platform_text.h"
#include "support/unique_handle.h"

namespace {

using kivo::WideString;

using kivo_test::Hex;

// One text in both encodings, so that a row can be read in either direction.
struct WellFormedCase {
  const char* label;
  std::string utf8;
  WideString utf16;
};

// Text that both directions must carry unchanged.
const std::vector<WellFormedCase>& WellFormedCases() {
  // Built on the first call and then shared by the tests, which must not depend on changing it.
  // The rows include both sides of each change in UTF-8 length from two bytes upwards. For a
  // surrogate pair, take U+1F600: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D
  // and whose lower ten bits 0x200 give 0xDE00.
  static const std::vector<WellFormedCase> cases = {
      {"ascii", "Kivo 1.0", WideString{'K', 'i', 'v', 'o', ' ', '1', '.', '0'}},
      {"latin e acute", "\xC3\xA9", WideString{0x00E9}},
      {"latin accents", "Caf\xC3\xA9 cr\xC3\xA8me",
       WideString{'C', 'a', 'f', 0x00E9, ' ', 'c', 'r', 0x00E8, 'm', 'e'}},
      {"cyrillic", "\xD0\x9A\xD0\xB8\xD0\xB2\xD0\xBE", WideString{0x041A, 0x0438, 0x0432, 0x043E}},
      {"cjk", "\xE6\xB5\x8B\xE8\xAF\x95", WideString{0x6D4B, 0x8BD5}},
      {"emoji", "\xF0\x9F\x98\x80", WideString{0xD83D, 0xDE00}},
      {"last two-byte code point", "\xDF\xBF", WideString{0x07FF}},
      {"first three-byte code point", "\xE0\xA0\x80", WideString{0x0800}},
      {"last BMP code point", "\xEF\xBF\xBF", WideString{0xFFFF}},
      {"first supplementary code point", "\xF0\x90\x80\x80", WideString{0xD800, 0xDC00}},
      {"last code point", "\xF4\x8F\xBF\xBF", WideString{0xDBFF, 0xDFFF}},
      {"mixed path", "C:\\\xD0\x94\\\xE6\x96\x87\\a\xF0\x9F\x98\x80.txt",
       WideString{'C', ':', '\\', 0x0414, '\\', 0x6587, '\\', 'a', 0xD83D, 0xDE00, '.', 't', 'x', 't'}},
      {"NUL inside", std::string("a\0b", 3), WideString{'a', 0, 'b'}},
  };
  return cases;
}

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

using WideBuffer = ktl::unique_malloc_ptr<wchar_t>;
using NarrowBuffer = ktl::unique_malloc_ptr<char>;

TEST(AllocConversionTest, ConvertsWellFormedTextBothWays) {
  for (const auto& c : WellFormedCases()) {
    // The row with a NUL inside would be read as "a" alone, while its expected text has three
    // units.
    if (c.utf8.find('\0') != std::string::npos) continue;  // NUL-terminated input only
    SCOPED_TRACE(c.label);
    // The smart pointers own the returned buffers, so they are released even when an ASSERT leaves
    // the test early.
    WideBuffer wide(Utf8ToUtf16Alloc(c.utf8.c_str()));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(Hex(WideString(wide.get())), Hex(c.utf16));
    NarrowBuffer narrow(Utf16ToUtf8Alloc(c.utf16.c_str()));
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(Hex(std::string(narrow.get())), Hex(c.utf8));
  }
}

// Empty text must stay distinct from failure: it gives a real buffer holding one NUL, whereas null
// input gives a null pointer.
TEST(AllocConversionTest, EmptyTextGivesABufferWithOnlyTheNul) {
  WideBuffer wide(Utf8ToUtf16Alloc(""));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide.get()[0], L'\0');
  NarrowBuffer narrow(Utf16ToUtf8Alloc(L""));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow.get()[0], '\0');
}

// The last error is reset before each call, so that the code left by the first conversion cannot
// make the check of the second one pass.
TEST(AllocConversionTest, NullInputGivesNull) {
  ::SetLastError(0);
  EXPECT_EQ(Utf8ToUtf16Alloc(nullptr), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ::SetLastError(0);
  EXPECT_EQ(Utf16ToUtf8Alloc(nullptr), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Handed on to another program, a text with a byte that its code page does
// not define must be refused, not passed on with substitutes.
TEST(CodePageConversionTest, ConvertsOnlyTextValidInItsCodePage) {
  // Rows whose bytes depend on the code page name it, so they give the same result whatever the
  // system's own code page is. Unlike Utf8ToUtf16, which takes any byte as a continuation, this
  // conversion refuses "\xC3(" outright. An empty text is a success with an empty string, not
  // std::nullopt.
  const struct {
    const char* label;
    const char* text;
    UINT code_page;
    std::optional<std::wstring> expected;
  } cases[] = {
      {"ASCII", "-x y", CP_ACP, L"-x y"},
      {"empty text", "", CP_ACP, L""},
      {"null", nullptr, CP_ACP, std::nullopt},
      {"Western European", "caf\xE9", 1252, L"caf\u00E9"},
      {"a Japanese character in its two bytes", "\x82\xA0", 932, L"\u3042"},
      {"a Japanese lead byte without its trail byte", "x\x82", 932, std::nullopt},
      {"an ill-formed UTF-8 sequence", "\xC3(", CP_UTF8, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kivo::CodePageToUtf16Exactly(c.text, c.code_page), c.expected);
  }
}

TEST(SystemCodePageConversionTest, GivesTheWholeTextOrNothing) {
  struct Case {
    const char* label;
    const char* text;
    std::optional<std::wstring> expected;
  };
  // Leading, doubled and trailing blanks must come through untouched, as must the quotes. The null
  // row expects std::nullopt and the empty row an engaged optional holding an empty string.
  const Case cases[] = {
      {"empty", "", std::wstring()},
      {"blanks and quotes kept as they are", " -no_confirm \"a  b\"\t", std::wstring(L" -no_confirm \"a  b\"\t")},
      {"null", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kivo::SystemCodePageToUtf16(c.text), c.expected);
  }
}

// The test bed's system code page; another one reads these bytes otherwise.
TEST(SystemCodePageConversionTest, ReadsTheWindows1252CodePage) {
  // GTEST_SKIP returns from the test, so the check below runs only under code page 1252.
  if (::GetACP() != 1252) GTEST_SKIP() << "the system code page is " << ::GetACP();
  // The byte 0x80 tells Windows-1252, where it is U+20AC, from Latin-1, where it would be U+0080.
  // The space in the wide literal also ends the \x00E9 escape.
  EXPECT_EQ(kivo::SystemCodePageToUtf16("caf\xE9 \x80"), std::optional<std::wstring>(L"caf\x00E9 \x20AC"));
}

}  // namespace
