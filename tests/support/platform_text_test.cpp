// The conversions that take Windows: the allocating forms and the code
// pages.  No registry, file or process state, so the cases share one prefix.
#include "support/text/platform_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/hex_dump.h"
#include "support/text/text.h"
#include "support/text_cases.h"
#include "support/win/unique_handle.h"

namespace {

using kivo::WideString;

using kivo_test::Hex;
using kivo_test::WellFormedCases;

using WideBuffer = ktl::unique_malloc_ptr<wchar_t>;
using NarrowBuffer = ktl::unique_malloc_ptr<char>;

TEST(AllocConversionTest, ConvertsWellFormedTextBothWays) {
  for (const auto& c : WellFormedCases()) {
    if (c.utf8.find('\0') != std::string::npos) continue;  // NUL-terminated input only
    SCOPED_TRACE(c.label);
    WideBuffer wide(Utf8ToUtf16Alloc(c.utf8.c_str()));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(Hex(WideString(wide.get())), Hex(c.utf16));
    NarrowBuffer narrow(Utf16ToUtf8Alloc(c.utf16.c_str()));
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(Hex(std::string(narrow.get())), Hex(c.utf8));
  }
}

TEST(AllocConversionTest, EmptyTextGivesABufferWithOnlyTheNul) {
  WideBuffer wide(Utf8ToUtf16Alloc(""));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide.get()[0], L'\0');
  NarrowBuffer narrow(Utf16ToUtf8Alloc(L""));
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow.get()[0], '\0');
}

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
  if (::GetACP() != 1252) GTEST_SKIP() << "the system code page is " << ::GetACP();
  EXPECT_EQ(kivo::SystemCodePageToUtf16("caf\xE9 \x80"), std::optional<std::wstring>(L"caf\x00E9 \x20AC"));
}

}  // namespace
