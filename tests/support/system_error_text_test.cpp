#include "support/win/system_error_text.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

constexpr size_t kRoom = 512;
// No system text has this code.
constexpr DWORD kNoSuchError = 0x2000FFFF;

TEST(SystemErrorTextTest, TheSystemsWordsWithoutTheirLineEnd) {
  const struct {
    const char* label;
    DWORD error;
    size_t units;
    bool has_text;
  } cases[] = {
      {"a common error", ERROR_FILE_NOT_FOUND, kRoom, true},
      {"cut to a small buffer", ERROR_ACCESS_DENIED, 5, true},
      {"a code without a text", kNoSuchError, kRoom, false},
      {"a buffer of one: only the terminator", ERROR_FILE_NOT_FOUND, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    wchar_t buffer[kRoom];
    std::wmemset(buffer, L'x', kRoom);
    const size_t length = kivo::SystemErrorText(c.error, buffer, c.units);
    EXPECT_EQ(length > 0, c.has_text);
    ASSERT_LT(length, c.units);
    EXPECT_EQ(buffer[length], L'\0');
    EXPECT_EQ(std::wcslen(buffer), length);
    if (length == 0) continue;
    EXPECT_EQ(std::wcschr(L" \t\r\n", buffer[length - 1]), nullptr) << "ends in a blank or a line end";
  }
}

TEST(SystemErrorTextTest, AnInsertStaysAsItIs) {
  wchar_t buffer[kRoom];
  ASSERT_GT(kivo::SystemErrorText(ERROR_BAD_EXE_FORMAT, buffer, kRoom), 0u);
  EXPECT_NE(std::wstring(buffer).find(L"%1"), std::wstring::npos);
}

}  // namespace
