#include "support/win/grow_to_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A stand-in for the system's API: it wants `wanted[i]` characters on its
// i-th call (the last one for every call after), and fails with `error`
// where `wanted` says 0.
struct FakeApi {
  std::vector<DWORD> wanted;
  DWORD error = ERROR_ACCESS_DENIED;
  std::vector<DWORD> units_given;

  DWORD operator()(wchar_t* buffer, DWORD units) {
    const DWORD length = wanted[std::min(units_given.size(), wanted.size() - 1)];
    units_given.push_back(units);
    if (length == 0) {
      ::SetLastError(error);
      return 0;
    }
    if (length >= units) return length + 1;
    for (DWORD i = 0; i < length; ++i) buffer[i] = static_cast<wchar_t>(L'a' + i % 26);
    buffer[length] = L'\0';
    return length;
  }
};

TEST(GrowToFitTest, GrowsToWhatTheCallAsksForAndStops) {
  const struct {
    const char* label;
    std::vector<DWORD> wanted;
    DWORD first_units;
    DWORD max_units;
    ktl::grow_result result;
    size_t length;
    std::vector<DWORD> units_given;
  } cases[] = {
      {"fits at once", {5}, 10, ktl::kAnyLength, ktl::grow_result::kFilled, 5, {10}},
      {"one less than the buffer", {9}, 10, ktl::kAnyLength, ktl::grow_result::kFilled, 9, {10}},
      {"as long as the buffer: the terminator does not fit", {10}, 10, ktl::kAnyLength, ktl::grow_result::kFilled,
       10, {10, 11}},
      {"grows once", {300}, 10, ktl::kAnyLength, ktl::grow_result::kFilled, 300, {10, 301}},
      {"only the size asked first", {7}, 0, ktl::kAnyLength, ktl::grow_result::kFilled, 7, {0, 8}},
      {"fails at once", {0}, 10, ktl::kAnyLength, ktl::grow_result::kFailed, 0, {10}},
      {"fails once grown", {300, 0}, 10, ktl::kAnyLength, ktl::grow_result::kFailed, 0, {10, 301}},
      {"a size that never settles", {300, 600, 1200}, 10, ktl::kAnyLength, ktl::grow_result::kTooLong, 0,
       {10, 301}},
      {"more than the limit: not asked again", {300}, 10, 260, ktl::grow_result::kTooLong, 0, {10}},
      {"the limit itself", {259}, 10, 260, ktl::grow_result::kFilled, 259, {10, 260}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeApi api{c.wanted, ERROR_ACCESS_DENIED, {}};
    std::wstring text = L"left from before";
    EXPECT_EQ(ktl::GrowToFit(&text, api, c.first_units, c.max_units), c.result);
    EXPECT_EQ(text.size(), c.length);
    EXPECT_EQ(api.units_given, c.units_given);
  }
}

TEST(GrowToFitTest, AFailureLeavesTheCallsErrorForTheCaller) {
  FakeApi api{{300, 0}, ERROR_INVALID_HANDLE, {}};
  std::wstring text;
  ASSERT_EQ(ktl::GrowToFit(&text, api, 10), ktl::grow_result::kFailed);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The real API, for a path longer than the first buffer.
TEST(GrowToFitTest, TheSystemsFullPathOfALongName) {
  const std::wstring name = L"C:\\" + std::wstring(400, L'\u00e9');
  std::wstring full;
  const auto ask = [&](wchar_t* buffer, DWORD units) { return ::GetFullPathNameW(name.c_str(), units, buffer, nullptr); };
  ASSERT_EQ(ktl::GrowToFit(&full, ask, MAX_PATH), ktl::grow_result::kFilled);
  EXPECT_EQ(full, name);
}

}  // namespace
