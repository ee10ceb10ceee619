#include "support/client/settings.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_footprint.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "common/registry.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace {

using kivo_test::kClientKey;
using kivo_test::LogCapture;
using kivo_test::ScopedClientKey;

// What one hive holds for the value under test.
struct HiveValue {
  // A missing key and a missing value are separate states because the lookup treats them
  // differently: the first logs kOpenFailed, the second logs nothing.
  enum class State { kNoKey, kNoValue, kValue };
  State state = State::kNoKey;
  DWORD type = REG_SZ;
  std::wstring data;
  // L"abc" is stored as 8 bytes when this is true and as 6 when it is false.
  bool terminated = true;  // whether the stored bytes end in a NUL unit
};

HiveValue NoKey() { return {}; }
HiveValue NoValue() { return {HiveValue::State::kNoValue, REG_SZ, L"", true}; }
HiveValue Sz(const std::wstring& data) { return {HiveValue::State::kValue, REG_SZ, data, true}; }
HiveValue Typed(DWORD type, const std::wstring& data) {
  return {HiveValue::State::kValue, type, data, true};
}
HiveValue Unterminated(const std::wstring& data) {
  return {HiveValue::State::kValue, REG_SZ, data, false};
}

void Store(HKEY hive, const std::wstring& name, const HiveValue& value) {
  if (value.state == HiveValue::State::kNoKey) return;
  ktl::unique_hkey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(hive, kClientKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                              nullptr));
  if (value.state == HiveValue::State::kValue) {
    LONG rc;
    if (value.type == REG_DWORD) {
      const DWORD number = 7;
      rc = ::RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                            sizeof(number));
    } else {
      const size_t units = value.data.size() + (value.terminated ? 1 : 0);
      rc = ::RegSetValueExW(key.get(), name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.data.c_str()),
                            static_cast<DWORD>(units * sizeof(wchar_t)));
    }
    EXPECT_EQ(ERROR_SUCCESS, rc);
  }
}

// A buffer of `size` bytes holding `text`, a NUL and zeros after it.
std::string ZeroPadded(const std::string& text, size_t size) {
  // The text must be shorter than size, or no NUL would follow it.
  std::string expected(size, '\0');
  expected.replace(0, text.size(), text);
  return expected;
}

// Leaves a non-zero pattern on the stack, so that a read past the
// registry's data would show up as text rather than as a lucky NUL.
__attribute__((noinline)) void DirtyStack() {
  // Volatile keeps the compiler from dropping writes to an array that nobody reads.
  volatile char junk[8192];
  for (size_t i = 0; i < sizeof(junk); ++i) junk[i] = 'J';
}

class ClientSettingTest : public ::testing::Test {
 protected:
  // Clears the key before the test body runs and again after it, also when an assertion ends the
  // test early.
  ScopedClientKey client_key_;
};

struct SettingCase {
  const char* label;
  // Passed to the lookup as it stands, but converted with Utf8ToWide before it is used as the
  // registry value name.
  std::string name;  // UTF-8
  HiveValue machine;
  HiveValue user;
  // Size of the output buffer in bytes. It also limits the registry query, up to 512 bytes.
  size_t size;
  bool found;
  std::string text;  // UTF-8
  // The exact messages in order, machine hive first. An empty list means that nothing may be
  // logged.
  std::vector<std::string> log;
};

const std::string kUrl = "UninstallSurveyURL";
// Logged once for each hive without the key, so a row with no key in either hive expects it twice.
const std::string kOpenFailed = "Error: could not open client registry key.";

// The value is the text as returned, so an empty string leaves two spaces in a row in the message.
std::string FoundLine(const std::string& value, const std::string& name, const char* hive) {
  return "Found value " + value + " for registry key " + name + " in " + hive + ".";
}

TEST_F(ClientSettingTest, ReadsTheFirstHiveThatYieldsAString) {
  const std::string a129(129, 'a'), a130(130, 'a'), b255(255, 'b'), b256(256, 'b');
  const std::string cyrillic129 = [] {
    std::string s;
    for (int i = 0; i < 129; ++i) s += "\xD0\xB6";  // U+0436, two bytes
    return s;
  }();
  const std::string pairs64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair
    return s;
  }();
  const std::string path = "C:\\Users\\\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0\\\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";
  const std::string name = "\xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB0";

  const SettingCase cases[] = {
      {"machine-wide value hides the user's", kUrl, Sz(L"machine"), Sz(L"user"), 512, true, "machine",
       {FoundLine("machine", kUrl, "HKLM")}},
      {"only the user's key", kUrl, NoKey(), Sz(L"user"), 512, true, "user",
       {kOpenFailed, FoundLine("user", kUrl, "HKCU")}},
      {"expandable string rejected, user's found", kUrl, Typed(REG_EXPAND_SZ, L"%TEMP%\\x"), Sz(L"user"), 512,
       true, "user",
       {"Error retrieving value for registry entry UninstallSurveyURL due to incorrect type: 2",
        FoundLine("user", kUrl, "HKCU")}},
      {"number rejected, no user's key", kUrl, Typed(REG_DWORD, L""), NoKey(), 512, false, "",
       {"Error retrieving value for registry entry UninstallSurveyURL due to incorrect type: 4", kOpenFailed}},
      {"user's expandable string rejected too", kUrl, NoValue(), Typed(REG_EXPAND_SZ, L"x"), 512, false, "",
       {"Error retrieving value for registry entry UninstallSurveyURL due to incorrect type: 2"}},
      {"empty string found", kUrl, NoKey(), Sz(L""), 512, true, "", {kOpenFailed, FoundLine("", kUrl, "HKCU")}},
      {"keys without the value", kUrl, NoValue(), NoValue(), 512, false, "", {}},
      {"no key anywhere", kUrl, NoKey(), NoKey(), 512, false, "", {kOpenFailed, kOpenFailed}},
      {"129 ASCII characters fill 260 bytes", kUrl, Sz(Utf8ToUtf16(a129)), NoKey(), 260, true, a129,
       {FoundLine(a129, kUrl, "HKLM")}},
      {"130 ASCII characters are absent in that hive", kUrl, Sz(Utf8ToUtf16(a130)), Sz(L"user"), 260, true,
       "user", {FoundLine("user", kUrl, "HKCU")}},
      {"255 ASCII characters fill 512 bytes", kUrl, Sz(Utf8ToUtf16(b255)), NoKey(), 512, true, b255,
       {FoundLine(b255, kUrl, "HKLM")}},
      {"256 ASCII characters are absent for 512 bytes", kUrl, Sz(Utf8ToUtf16(b256)), NoValue(), 512, false, "",
       {}},
      {"a larger buffer still queries 512 bytes", kUrl, Sz(Utf8ToUtf16(b256)), Sz(Utf8ToUtf16(b255)), 1024, true,
       b255, {FoundLine(b255, kUrl, "HKCU")}},
      {"129 two-byte characters fit 260 bytes", kUrl, Sz(Utf8ToUtf16(cyrillic129)), NoKey(), 260, true,
       cyrillic129, {FoundLine(cyrillic129, kUrl, "HKLM")}},
      {"64 surrogate pairs fit 260 bytes", kUrl, Sz(Utf8ToUtf16(pairs64)), NoKey(), 260, true, pairs64,
       {FoundLine(pairs64, kUrl, "HKLM")}},
      {"data without a terminator", kUrl, Unterminated(L"abc"), NoKey(), 260, true, "abc",
       {FoundLine("abc", kUrl, "HKLM")}},
      {"text ends at an embedded NUL", kUrl, Sz(std::wstring(L"abc\0def", 7)), NoKey(), 260, true, "abc",
       {FoundLine("abc", kUrl, "HKLM")}},
      {"non-ASCII name and value", name, NoKey(), Sz(Utf8ToUtf16(path)), 260, true, path,
       {kOpenFailed, FoundLine(path, name, "HKCU")}},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedClientKey clean;
    Store(HKEY_LOCAL_MACHINE, Utf8ToUtf16(c.name), c.machine);
    Store(HKEY_CURRENT_USER, Utf8ToUtf16(c.name), c.user);
    std::string buffer(c.size, 'x');
    bool found;
    LogCapture capture;
    DirtyStack();
    found = kivoGetClientSetting(c.name.c_str(), &buffer[0], buffer.size());
    const std::vector<std::string> log = capture.Messages();
    EXPECT_EQ(c.found, found);
    EXPECT_EQ(ZeroPadded(c.text, c.size), buffer);
    EXPECT_EQ(c.log, log);
  }
}

TEST_F(ClientSettingTest, TextLongerThanTheBufferOverflows) {
  struct {
    const char* label;
    size_t characters;  // CJK ideographs, three bytes each in UTF-8
    size_t size;
    const char* message;
  } const cases[] = {
      {"100 ideographs for 260 bytes", 100, 260,
       "The string operation tried to stuff 300 elements where only 259 would fit."},
      {"171 ideographs for 512 bytes", 171, 512,
       "The string operation tried to stuff 513 elements where only 511 would fit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedClientKey clean;
    Store(HKEY_LOCAL_MACHINE, Utf8ToUtf16(kUrl), Sz(std::wstring(c.characters, L'\x6F22')));
    Store(HKEY_CURRENT_USER, Utf8ToUtf16(kUrl), Sz(L"user"));
    std::string buffer(c.size, 'x');
    std::string message;
    LogCapture capture;
    try {
      kivoGetClientSetting(kUrl.c_str(), &buffer[0], buffer.size());
    } catch (const std::overflow_error& e) {
      message = e.what();
    }
    const std::vector<std::string> log = capture.Messages();
    EXPECT_EQ(c.message, message);
    EXPECT_EQ(std::string(c.size, '\0'), buffer);
    // The user's hive is not tried after the overflow.
    EXPECT_EQ(std::vector<std::string>{}, log);
  }
}

TEST_F(ClientSettingTest, NullBufferIsRefusedBeforeAnyRegistryAccess) {
  // With no client key at all, any registry access would log its failure.
  LogCapture capture;
  std::string message;
  try {
    kivoGetClientSetting("InstallDir", nullptr, 260);
  } catch (const std::invalid_argument& e) {
    message = e.what();
  }
  EXPECT_EQ("Parameter out_value is null.", message);
  EXPECT_EQ(std::vector<std::string>{}, capture.Messages());
}

}  // namespace
