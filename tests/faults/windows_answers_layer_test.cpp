// The Windows answer layer itself (faults/windows_answers.h): a probe that
// imports the answered calls (tests/helpers/answer_probe.cpp) sees every
// answer in every way, and the truth for every other name.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "common/processes.h"
#include "faults/answer_run.h"
#include "faults/windows_answer_rules.h"
#include "support/text/text.h"

namespace kivo_test {
namespace {

constexpr DWORD kProbeTimeoutMs = 30000;

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct Way {
  const char* name;
  bool gives_tag;
};
const Way kWays[] = {
    {"GetFileAttributesW", false},       {"GetFileAttributesExW", false},
    {"FindFirstFileW", true},            {"FindNextFileW", true},
    {"GetFileInformationByHandle", false}, {"FileBasicInfo", false},
    {"FileAttributeTagInfo", true},      {"NtCreateFile FileAttributeTagInfo", true},
    {"FileIdBothDirectoryInfo", true},   {"FileFullDirectoryInfo", true},
};

std::vector<std::string> AttributeLines(const std::wstring& path, const char* tag) {
  std::vector<std::string> lines;
  for (const Way& way : kWays) {
    const std::string answer = tag == nullptr ? "reparse=0 tag=-" : std::string("reparse=1 tag=") +
                                                                        (way.gives_tag ? tag : "-");
    lines.push_back(Utf16ToUtf8(path) + " | " + way.name + " | " + answer);
  }
  return lines;
}

TEST(WindowsAnswersLayer, AnswersEveryWayForTheChosenNamesAndTheTruthForOthers) {
  const ScopedTempDir dir(L"answers \x041A\x043B\x0438\x0435\x043D\x0442");
  const std::wstring tagged = dir.path() + L"\\Tagged.txt", plain = dir.path() + L"\\plain.txt";
  const std::wstring tagged_folder = dir.path() + L"\\Tagged folder", plain_folder = dir.path() + L"\\plain folder";
  const std::wstring no_final = dir.path() + L"\\no final", held = dir.path() + L"\\held.txt";
  const std::wstring nt_held = dir.path() + L"\\nt held.txt";
  const std::wstring waker = dir.path() + L"\\waker.exe";
  for (const std::wstring& folder : {tagged_folder, plain_folder, no_final}) ASSERT_TRUE(MakeDirs(folder));
  for (const std::wstring& file : {tagged, plain, held, nt_held, no_final + L"\\inside.txt"}) {
    ASSERT_TRUE(WriteFileBytes(file, "x"));
  }
  ASSERT_TRUE(::CopyFileW(HelperPath(L"sleeper").c_str(), waker.c_str(), FALSE));
  const std::wstring base = FinalPathOf(dir.path());
  ASSERT_FALSE(base.empty());
  // The patterns differ in letter case from the names, as Windows does not care.
  const std::wstring rules = L"tag:" + base + L"\\tagged.TXT=0x9000001A;tag:" + base +
                             L"\\Tagged Folder=A0000003;finalpath-fails:" + base + L"\\no final;share-violation:" +
                             base + L"\\held.txt=2;share-violation:" + base +
                             L"\\nt held.txt=2;elevation:*\\sleeper.exe;token-user=S-1-5-18";
  const AnswerRecord record;
  const std::vector<wchar_t> environment = EnvironmentWith(record.Environment(rules));
  StartOptions options;
  options.environment = &environment;
  options.preload_dll = InjectorPath();
  options.capture_output = true;
  const std::wstring args = L"attributes \"" + tagged + L"\" attributes \"" + plain + L"\" attributes \"" +
                            tagged_folder + L"\" attributes \"" + plain_folder + L"\" final \"" + no_final +
                            L"\" final \"" + no_final + L"\\inside.txt\" final \"" + plain_folder + L"\" open \"" +
                            held + L"\" 3 ntopen \"" + nt_held + L"\" 3 open \"" + plain + L"\" 1 start \"" +
                            HelperPath(L"sleeper") + L"\" start \"" + waker + L"\" token";
  ChildProcess probe = ChildProcess::Start(HelperPath(L"answer_probe"), args, options);
  ASSERT_TRUE(probe) << "the probe did not start with the answer layer";
  ASSERT_EQ(probe.Wait(kProbeTimeoutMs), 0u) << probe.Output();
  const std::vector<std::string> seen = SplitLines(probe.Output());

  std::vector<std::string> expected;
  for (const auto& [path, tag] : std::vector<std::pair<std::wstring, const char*>>{
           {tagged, "0x9000001A"}, {plain, nullptr}, {tagged_folder, "0xA0000003"}, {plain_folder, nullptr}}) {
    const std::vector<std::string> lines = AttributeLines(path, tag);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  const std::string utf8_no_final = Utf16ToUtf8(no_final), utf8_held = Utf16ToUtf8(held);
  expected.insert(expected.end(), {
      "final " + utf8_no_final + " | error 1",
      "final " + utf8_no_final + "\\inside.txt | ok",
      "final " + Utf16ToUtf8(plain_folder) + " | ok",
      "open " + utf8_held + " | error 32", "open " + utf8_held + " | error 32", "open " + utf8_held + " | ok",
      "ntopen " + Utf16ToUtf8(nt_held) + " | error 32", "ntopen " + Utf16ToUtf8(nt_held) + " | error 32",
      "ntopen " + Utf16ToUtf8(nt_held) + " | ok",
      "open " + Utf16ToUtf8(plain) + " | ok",
      "start " + Utf16ToUtf8(HelperPath(L"sleeper")) + " | error 740",
      "start " + Utf16ToUtf8(waker) + " | ok",
      "token-user S-1-5-18",
  });
  for (const std::string& line : expected) {
    EXPECT_TRUE(Holds(seen, line)) << "not seen: " << line << "\nthe probe saw:\n" << probe.Output();
  }
  EXPECT_EQ(seen.size(), expected.size()) << probe.Output() << "the answers given:\n" << record.Text();
}

// What a pattern matches: "*" any run, backslashes too, in any letter case.
TEST(WindowsAnswersLayer, PatternsMatchPathsAsTheRulesSay) {
  const struct {
    const wchar_t* pattern;
    const wchar_t* path;
    bool matches;
  } cases[] = {
      {L"C:\\Temp", L"\\\\?\\c:\\temp\\", true},
      {L"C:\\Temp", L"C:\\Temp\\x", false},
      {L"C:\\Temp\\*", L"C:\\Temp\\a\\b.txt", true},
      {L"C:\\Temp\\*", L"C:\\Temporary", false},
      {L"*\\kivo.exe", L"C:\\Kivo \x041A\\KIVO.EXE", true},
      {L"*\\kivo.exe", L"C:\\Kivo\\kivo.exe.bak", false},
      {L"C:\\T\\kivoUninstall-*\\kivoUninstall.exe", L"C:\\T\\kivoUninstall-0a\\kivoUninstall.exe", true},
      {L"C:\\T\\kivoUninstall-*\\kivoUninstall.exe", L"C:\\T\\kivoUninstall-0a\\kivoUninstall.exe\\x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(std::wstring(c.pattern) + L" ~ " + c.path));
    EXPECT_EQ(kivo_faults::PathMatches(kivo_faults::ComparablePath(c.pattern), kivo_faults::ComparablePath(c.path)),
              c.matches);
  }
}

// A rule the layer does not understand stops the program before it runs.
TEST(WindowsAnswersLayer, RefusesARuleItDoesNotUnderstand) {
  const AnswerRecord record;
  const std::vector<wchar_t> environment = EnvironmentWith(record.Environment(L"tag:C:\\x=zz"));
  StartOptions options;
  options.environment = &environment;
  options.preload_dll = InjectorPath();
  EXPECT_FALSE(ChildProcess::Start(HelperPath(L"answer_probe"), L"token", options));
  EXPECT_NE(record.Text().find("answers not understood: tag:C:\\x=zz"), std::string::npos) << record.Text();
}

}  // namespace
}  // namespace kivo_test
