// The survey page: opened with the exact address once the user has seen
// the result, and only when the setting holds a plain web page address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/client_installation.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/uninstaller_driver.h"
#include "e2e/uninstall_fixture.h"
#include "support/text/text.h"

namespace kivo_test {
namespace {

class UninstallSurveyTest : public UninstallTest {
 protected:
  // A silent run from outside the install folder, over once a program
  // planted at `planted` has ended too, should the run have started it.
  RunResult RunSilentlyBeside(const std::wstring& planted) {
    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.args = L"-no_confirm";
    RunResult run = RunUninstaller(options);
    EXPECT_TRUE(WaitUntilNoProcess(planted, kGenerousWaitMs)) << "the planted program still runs";
    return run;
  }
};

// The system folder, which no program of the user can write: the page's
// handler starts there.
std::wstring SystemFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetSystemDirectoryW(path, MAX_PATH);
  return path;
}

// What the recorder writes for one page opened with `url`.
std::string OpenedRecord(const std::wstring& url) {
  return "start\ncwd " + Utf16ToUtf8(SystemFolder()) + "\narg " + Utf16ToUtf8(url) + "\n";
}

// Gives the programs started meanwhile another temporary folder.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::wstring& folder) {
    for (const wchar_t* name : kNames) {
      wchar_t value[MAX_PATH * 2] = {};
      saved_.push_back(::GetEnvironmentVariableW(name, value, MAX_PATH * 2) ? value : L"");
      if (!folder.empty()) ::SetEnvironmentVariableW(name, folder.c_str());
    }
  }
  ~ScopedTempFolder() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      ::SetEnvironmentVariableW(kNames[i], saved_[i].empty() ? nullptr : saved_[i].c_str());
    }
  }

 private:
  static constexpr const wchar_t* kNames[] = {L"TMP", L"TEMP"};
  std::vector<std::wstring> saved_;
};

std::wstring Repeated(const std::wstring& text, int times) {
  std::wstring repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

const std::wstring kPage = L"https://survey.example.com/kivo/uninstall?v=1.0&from=client#top";

TEST_F(UninstallSurveyTest, OpensTheExactAddressAfterTheResult) {
  struct Case {
    const char* label;
    std::wstring args;
    std::wstring url;
    std::vector<int> answers;
    std::wstring temp_leaf = L"";  // a temporary folder of its own in the scratch tree
    std::wstring opened = L"";     // the address the browser gets, when not `url`
  };
  const Case cases[] = {
      {"after the result box is closed", L"", kPage, {IDYES, IDOK}},
      {"at once with -no_confirm", L"-no_confirm", kPage, {}},
      {"http, scheme in upper case", L"-no_confirm", L"HTTP://Example.COM/s", {}},
      {"255 characters, the most the setting holds", L"-no_confirm",
       L"https://example.com/" + std::wstring(255 - 20, L'a'), {}},
      {"international characters, as their UTF-8 in %XX", L"-no_confirm",
       L"https://example.com/\x043F\x0440\x0438/\x6D4B?q=\x00E9", {}, L"",
       L"https://example.com/%D0%BF%D1%80%D0%B8/%E6%B5%8B?q=%C3%A9"},
      {"511 characters encoded, the most that open", L"-no_confirm",
       L"https://example.com/aaaaa" + std::wstring(54, L'\x6D4B'), {}, L"",
       L"https://example.com/aaaaa" + Repeated(L"%E6%B5%8B", 54)},
      {"a temporary folder with international characters", L"-no_confirm", kPage, {},
       L"\\J\x00FCrgen \x0422\x0435\x043C\x043F \x6D4B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    install().SetSetting(L"UninstallSurveyURL", c.url);
    const std::wstring record_file = install().scratch() + L"\\opened.txt";
    ScopedUrlRecorder recorder(record_file);
    const std::wstring temp_folder = c.temp_leaf.empty() ? TempFolder() : install().scratch() + c.temp_leaf;
    MakeDirs(temp_folder);
    ScopedTempFolder temp(c.temp_leaf.empty() ? L"" : temp_folder);

    bool opened_before_result_closed = false;
    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.args = c.args;
    options.answers = c.answers;
    options.on_dialog = [&](const Dialog& dialog) {
      if (Summary(dialog) != kAllFoundBox) return;
      ::Sleep(300);  // time enough for a page opened too early to show up
      opened_before_result_closed = PathExists(record_file);
    };
    const RunResult run = RunUninstaller(options);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_FALSE(opened_before_result_closed);
    EXPECT_EQ(recorder.Record(), OpenedRecord(c.opened.empty() ? c.url : c.opened));
    EXPECT_EQ(run.exit_code, 1u);
  }
}

TEST_F(UninstallSurveyTest, OpensNothingWithoutAWebPageAddress) {
  struct Case {
    const char* label;
    bool set;
    std::wstring url;
    const char* log;  // a line part that says why, or null
  };
  const std::wstring recorder = HelperPath(L"url_recorder");
  const Case cases[] = {
      {"absent", false, L"", nullptr},
      {"empty", true, L"", nullptr},
      {"256 characters count as absent", true, L"https://example.com/" + std::wstring(256 - 20, L'a'), nullptr},
      {"its UTF-8 does not fit 512 bytes", true, L"https://example.com/" + std::wstring(170, L'\x6D4B'),
       "does not fit"},
      {"512 characters encoded", true, L"https://example.com/aaaaaa" + std::wstring(54, L'\x6D4B'),
       "does not fit"},
      {"a program's path", true, recorder, "not a web page address"},
      {"a file address", true, L"file:///" + recorder, "not a web page address"},
      {"another scheme", true, L"ftp://example.com/survey", "not a web page address"},
      {"no host", true, L"https:///survey", "not a web page address"},
      {"one slash only", true, L"http:/example.com", "not a web page address"},
      {"a host with international characters", true, L"https://\x043F\x0440\x0438\x043C\x0435\x0440.example/",
       "not a web page address"},
      {"a quote that would end the address on the browser's command line", true,
       L"https://example.com/\" --load-extension=x", "not a web page address"},
      {"a percent-encoded quote and blank, for a handler that decodes", true,
       L"https://example.com/%22%20--load-extension=x", "not a web page address"},
      {"a percent-encoded dot segment", true, L"https://example.com/%2e%2e/%2e%2e/x.exe", "not a web page address"},
      {"a trusted name as the user of another host", true, L"https://survey.example.com@other.example/",
       "not a web page address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    if (c.set) install().SetSetting(L"UninstallSurveyURL", c.url);
    ScopedUrlRecorder recording(install().scratch() + L"\\opened.txt");

    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.answers = {IDYES, IDOK};
    const RunResult run = RunUninstaller(options);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(recording.Record(), "");
    EXPECT_EQ(run.Summaries(), (std::vector<std::wstring>{kConfirmBox, kAllFoundBox}));
    EXPECT_EQ(run.exit_code, 1u) << "the run itself goes on as usual";
    if (c.log) {
      EXPECT_NE(run.log.find(c.log), std::string::npos) << run.log;
    }
  }
}

// The shell looks for the address as a file in the temporary folder before
// it opens it as a web page: dot segments climb out of the folder there, to
// a program that it then starts.
TEST_F(UninstallSurveyTest, StartsNoProgramThatTheAddressClimbsTo) {
  struct Case {
    const char* label;
    std::wstring url;
  };
  const Case cases[] = {
      {"with backslashes", L"https://host/..\\..\\..\\planted\\program.exe"},
      {"with slashes", L"https://host/../../../planted/program.exe"},
      // "?" is one more folder there.
      {"in the query", L"https://host/?/../../../../planted/program.exe"},
      {"in the fragment", L"https://host/#/../../../../planted/program.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    install().SetSetting(L"UninstallSurveyURL", c.url);
    // "https:" and "host" count as two folders below the temporary one.
    const std::wstring temp_folder = install().scratch() + L"\\temp";
    const std::wstring planted = install().scratch() + L"\\planted\\program.exe";
    ASSERT_TRUE(MakeDirs(temp_folder) && MakeDirs(install().scratch() + L"\\planted"));
    ASSERT_TRUE(::CopyFileW(HelperPath(L"url_recorder").c_str(), planted.c_str(), FALSE));
    ScopedUrlRecorder recording(install().scratch() + L"\\opened.txt");
    ScopedTempFolder temp(temp_folder);

    const RunResult run = RunSilentlyBeside(planted);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(recording.Record(), "") << "nothing opened, the planted program not started";
    EXPECT_NE(run.log.find("Uninstall survey URL ignored, it is not a web page address: " + Utf16ToUtf8(c.url)),
              std::string::npos)
        << run.log;
  }
}

// Given the address as a file name, the shell looks for it in the working
// folder first, and under Wine ':' is a plain character in a name: a program
// of the user's put at "https:\survey.example\thanks.html" in the temporary
// folder ran in place of the page.  The page's handler opens the address
// itself, and the program is never started.
TEST_F(UninstallSurveyTest, NeverStartsAProgramPlantedWhereTheAddressNamesAFile) {
  struct Case {
    const char* label;
    std::wstring url;
    std::wstring planted_leaf;  // below the temporary folder
  };
  const Case cases[] = {
      {"a page with an extension", L"https://survey.example/thanks.html", L"\\https:\\survey.example\\thanks.html"},
      {"a page without one", L"https://survey.example/survey", L"\\https:\\survey.example\\survey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    install().SetSetting(L"UninstallSurveyURL", c.url);
    const std::wstring temp_folder = install().scratch() + L"\\temp";
    const std::wstring planted = temp_folder + c.planted_leaf;
    ASSERT_TRUE(MakeDirs(FolderOf(planted)));
    ASSERT_TRUE(::CopyFileW(HelperPath(L"url_recorder").c_str(), planted.c_str(), FALSE));
    ScopedUrlRecorder recording(install().scratch() + L"\\opened.txt");
    ScopedTempFolder temp(temp_folder);

    const RunResult run = RunSilentlyBeside(planted);

    ASSERT_TRUE(run.started && !run.timed_out);
    // The planted program, started, would record a start without the address.
    EXPECT_EQ(recording.Record(), OpenedRecord(c.url)) << "the planted program was started, or no page opened";
  }
}

// Makes the recorder take its arguments as a browser with an ANSI entry
// point does.
class ScopedAnsiBrowser {
 public:
  ScopedAnsiBrowser() { ::SetEnvironmentVariableW(kVariable, L"1"); }
  ~ScopedAnsiBrowser() { ::SetEnvironmentVariableW(kVariable, nullptr); }

 private:
  static constexpr wchar_t kVariable[] = L"KIVO_URL_RECORD_ANSI";
};

// Characters that the browser's code page lacks become their "best fit"
// there: a fullwidth quotation mark a '"', an ideographic space a blank,
// which end the quoted address for a browser that splits its ANSI command
// line.  Percent-encoded, they arrive as ASCII, unchanged.
TEST_F(UninstallSurveyTest, LookAlikesReachAnAnsiBrowserPercentEncoded) {
  struct Case {
    const char* label;
    std::wstring url;
    std::wstring opened;
  };
  const Case cases[] = {
      {"a plain address", kPage, kPage},
      {"a fullwidth quotation mark and an ideographic space", L"https://example.com/a\xFF02\x3000--load-extension=x",
       L"https://example.com/a%EF%BC%82%E3%80%80--load-extension=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Install());
    install().SetSetting(L"UninstallSurveyURL", c.url);
    ScopedUrlRecorder recorder(install().scratch() + L"\\opened.txt");
    ScopedAnsiBrowser ansi;

    RunOptions options = StartOptionsFrom(StartFrom::kElsewhere);
    options.args = L"-no_confirm";
    const RunResult run = RunUninstaller(options);

    ASSERT_TRUE(run.started && !run.timed_out);
    EXPECT_EQ(recorder.Record(), OpenedRecord(c.opened));
  }
}

}  // namespace
}  // namespace kivo_test
