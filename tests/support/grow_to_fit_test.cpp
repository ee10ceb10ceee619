#include "support/win/grow_to_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/win/unique_handle.h"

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

// A stand-in for the byte APIs: it needs `wanted[i]` bytes on its i-th
// call (the last one for every call after) and answers as `style` does;
// `error` where `wanted` says 0.
struct FakeByteApi {
  enum class Style { kTooSmall, kSizeOnNull };  // ERROR_MORE_DATA, or RegQueryValueExW's success on null
  std::vector<DWORD> wanted;
  Style style = Style::kTooSmall;
  DWORD error = ERROR_ACCESS_DENIED;
  std::vector<DWORD> sizes_given;

  DWORD operator()(void* buffer, DWORD* size) {
    const DWORD needed = wanted[std::min(sizes_given.size(), wanted.size() - 1)];
    sizes_given.push_back(*size);
    if (needed == 0) return error;
    if (buffer == nullptr && style == Style::kSizeOnNull) {
      *size = needed;
      return ERROR_SUCCESS;
    }
    if (needed > *size) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::memset(buffer, 'b', needed);
    *size = needed;
    return ERROR_SUCCESS;
  }
};

TEST(GrowBytesToFitTest, GrowsToWhatTheCallAsksForAndStops) {
  using Style = FakeByteApi::Style;
  const struct {
    const char* label;
    std::vector<DWORD> wanted;
    Style style;
    DWORD first_size;
    DWORD code;
    size_t size;
    std::vector<DWORD> sizes_given;
  } cases[] = {
      {"fits at once, only what was written kept", {5}, Style::kTooSmall, 10, ERROR_SUCCESS, 5, {10}},
      {"grows once", {300}, Style::kTooSmall, 10, ERROR_SUCCESS, 300, {10, 300}},
      {"only the size asked first", {7}, Style::kTooSmall, 0, ERROR_SUCCESS, 7, {0, 7}},
      {"the size given as a success on a null buffer", {7}, Style::kSizeOnNull, 0, ERROR_SUCCESS, 7, {0, 7}},
      {"fails at once, its code given back", {0}, Style::kTooSmall, 10, ERROR_ACCESS_DENIED, 0, {10}},
      {"fails once grown", {300, 0}, Style::kTooSmall, 10, ERROR_ACCESS_DENIED, 0, {10, 300}},
      {"a size that never settles", {300, 600, 1200}, Style::kTooSmall, 10, ERROR_MORE_DATA, 0, {10, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeByteApi api{c.wanted, c.style, ERROR_ACCESS_DENIED, {}};
    std::vector<unsigned char> bytes(3, 'x');
    EXPECT_EQ(ktl::GrowBytesToFit(&bytes, api, c.first_size), c.code);
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(api.sizes_given, c.sizes_given);
  }
}

// The real API, for a path longer than the first buffer.
TEST(GrowToFitTest, TheSystemsFullPathOfALongName) {
  const std::wstring name = L"C:\\" + std::wstring(400, L'\u00e9');
  std::wstring full;
  const auto ask = [&](wchar_t* buffer, DWORD units) { return ::GetFullPathNameW(name.c_str(), units, buffer, nullptr); };
  ASSERT_EQ(ktl::GrowToFit(&full, ask, MAX_PATH), ktl::grow_result::kFilled);
  EXPECT_EQ(full, name);
}

// The real registry, for a value longer than the first buffer.
TEST(GrowBytesToFitTest, TheRegistrysValueAsItWasWritten) {
  const wchar_t* const kKey = L"Software\\KivoTest\\GrowBytesToFit";
  ktl::unique_hkey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  const std::vector<unsigned char> written(3000, 0xA5);
  ASSERT_EQ(::RegSetValueExW(key.get(), L"v", 0, REG_BINARY, written.data(), static_cast<DWORD>(written.size())),
            ERROR_SUCCESS);
  const auto read = [&](void* data, DWORD* size) {
    return static_cast<DWORD>(::RegQueryValueExW(key.get(), L"v", nullptr, nullptr, static_cast<BYTE*>(data), size));
  };
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ktl::GrowBytesToFit(&bytes, read, 16), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(bytes, written);
  key.reset();
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
}

}  // namespace
