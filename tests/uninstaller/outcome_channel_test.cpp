// The channel through which a copy tells its starter how the run ended:
// both ends in one process, the copy's end handed over as inheritance would
// (a second handle to the pipe, named in the variable).
#include "uninstaller/relocation/outcome_channel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"

namespace {

using kivo::kOutcomeChannelVariable;

std::wstring Variable() {
  wchar_t value[1024] = {};
  const DWORD length = ::GetEnvironmentVariableW(kOutcomeChannelVariable, value, 1024);
  return length > 0 && length < 1024 ? value : L"";
}

// The value the block gives the variable, and how often the block sets it.
std::wstring ValueIn(const std::vector<wchar_t>& block, int* times) {
  const std::wstring prefix = std::wstring(kOutcomeChannelVariable) + L"=";
  std::wstring value;
  *times = 0;
  for (const wchar_t* entry = block.data(); *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) {
      value = entry + prefix.size();
      ++*times;
    }
  }
  return value;
}

HANDLE Duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

TEST(OutcomeChannelTest, WhatIsNoPipeOfTheStarterIsNeverWrittenTo) {
  kivo_test::ScopedTempDir folder(L"channel");
  const std::wstring file_path = folder.path() + L"\\not a pipe.txt";
  const ktl::unique_hfile file(::CreateFileW(file_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  struct Case {
    const char* label;
    std::wstring value;
  };
  const Case cases[] = {
      {"no number", L"pipe"},
      {"a number with more after it", L"12x|C:\\x.exe"},
      {"a sign", L"-4"},
      {"too many digits", L"123456789012345678901234567890"},
      {"a handle that names a file", std::to_wstring(reinterpret_cast<uintptr_t>(file.get()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(::SetEnvironmentVariableW(kOutcomeChannelVariable, c.value.c_str()));
    kivo::TakeOutcomeChannel();
    EXPECT_EQ(Variable(), L"") << "the variable is handed on";
    EXPECT_EQ(kivo::StarterFileLeftInPlace(), L"");
    kivo::ReportOutcome(0);
  }
  EXPECT_EQ(kivo_test::ReadFileBytes(file_path), "") << "a report went into the file";
}

TEST(OutcomeChannelTest, TheCopyReportsItsCodeOnceAndHandsNothingOn) {
  const std::wstring starter_file = L"C:\\Program Files (x86)\\Kivo \x041A\\kivoUninstall.exe";
  ASSERT_TRUE(::SetEnvironmentVariableW(kOutcomeChannelVariable, L"a value this process was given"));
  kivo::OutcomeChannel channel;
  ASSERT_TRUE(channel.Open());
  const std::vector<wchar_t> block = channel.EnvironmentForCopy(starter_file);
  int times = 0;
  const std::wstring value = ValueIn(block, &times);
  EXPECT_EQ(times, 1) << "the variable is set once, for the copy";
  ASSERT_NE(value.find(L'|'), std::wstring::npos);
  EXPECT_EQ(value.substr(value.find(L'|') + 1), starter_file);
  EXPECT_EQ(value.substr(0, value.find(L'|')), std::to_wstring(reinterpret_cast<uintptr_t>(channel.copy_end())));
  EXPECT_FALSE(channel.Report()) << "a report before the copy wrote one";

  // The copy's end, as the copy inherits it.
  const HANDLE inherited = Duplicate(channel.copy_end());
  ASSERT_NE(inherited, nullptr);
  const std::wstring copy_value =
      std::to_wstring(reinterpret_cast<uintptr_t>(inherited)) + value.substr(value.find(L'|'));
  ASSERT_TRUE(::SetEnvironmentVariableW(kOutcomeChannelVariable, copy_value.c_str()));
  kivo::TakeOutcomeChannel();
  channel.Started();
  DWORD flags = 0;
  ASSERT_TRUE(::GetHandleInformation(inherited, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "what the copy starts would inherit the channel";
  EXPECT_EQ(Variable(), L"") << "what the copy starts would find the variable";
  EXPECT_EQ(kivo::StarterFileLeftInPlace(), starter_file);

  constexpr int kAlreadyRunning = 1618;
  kivo::ReportOutcome(kAlreadyRunning);
  kivo::ReportOutcome(0);
  EXPECT_EQ(channel.Report(), kAlreadyRunning);
  EXPECT_FALSE(channel.Report()) << "a second report";
}

}  // namespace
