#include "support/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8ToUtf16Test, Smoke) {
  EXPECT_EQ(Utf8ToUtf16("\xC3\xA9", -1), std::wstring(L"\x00E9"));
}

}  // namespace
