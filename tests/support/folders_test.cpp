// The folders are cached per process and resolved before main, so every
// scenario runs in a fresh folder_probe process and reads what it resolved
// and logged.
#include "support/client/folders.h"

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_footprint.h"
#include "common/files.h"
#include "common/log_capture.h"
#include "common/missing_shell_folder.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace {

using kivo_test::IsDirectory;
using kivo_test::kClientKey;
using kivo_test::PathExists;
using kivo_test::ScopedClientKey;
using kivo_test::ScopedTempDir;

const std::string kOpenFailed = "Error: could not open client registry key.";

// One probe run, sorted by kind of line. Answers stay in a list rather than a map because a query
// may be repeated and its later answers matter; raw goes into failure messages.
struct ProbeOutput {
  std::vector<std::string> startup_log;  // log messages before main
  std::vector<std::string> main_log;     // log messages after
  std::vector<std::pair<std::string, std::string>> answers;  // query, "= value" or "! what"
  std::string raw;

  // The answer to the nth query of that name.
  std::string Answer(const std::string& query, int nth = 0) const {
    // nth goes down only at entries with the right name: for data, app, install, app,
    // Answer("app", 1) passes the first app with nth at 1, then returns the fourth entry.
    for (const auto& answer : answers) {
      if (answer.first == query && nth-- == 0) return answer.second;
    }
    return "(not answered)";
  }
};

ProbeOutput ProbeOutputOf(const kivo_test::ProcessResult& result) {
  ProbeOutput out;
  out.raw = result.output;
  bool in_main = false;
  for (const std::string& line : kivo_test::SplitLines(result.output)) {
    std::string message;
    if (kivo_test::LogMessageOf(line, &message)) {
      (in_main ? out.main_log : out.startup_log).push_back(message);
    } else if (line == "probe: main") {
      in_main = true;
    } else if (line.compare(0, 7, "probe: ") == 0) {
      // Queries hold no blanks: the first one ends the query.
      const size_t blank = line.find(' ', 7);
      if (blank == std::string::npos) continue;
      // The value keeps its own blanks: in "probe: install = D:\My Kivo" the first blank after the
      // query is at 14, giving "install" and "= D:\My Kivo".
      out.answers.emplace_back(line.substr(7, blank - 7), line.substr(blank + 1));
    }
  }
  return out;
}

// Each call starts a new process, so folders cached by one run do not reach the next. Queries in
// args are separated by blanks and answered in order; exe lets a copy under another name be run.
ProbeOutput RunProbe(const std::wstring& args, const std::wstring& exe = kivo_test::HelperPath(L"folder_probe")) {
  return ProbeOutputOf(kivo_test::RunProcess(exe, args));
}

// Tells an empty folder from a missing one: the first reads as "= " followed by nothing, the
// second as "= (null)".
std::string Value(const std::string& text) { return "= " + text; }

std::string ShellFolder(int csidl) { return Utf16ToUtf8(kivo_test::SpecialFolder(csidl)); }

std::string FoundLine(const std::string& value, const std::string& name, const char* hive) {
  return "Found value " + value + " for registry key " + name + " in " + hive + ".";
}

// Removes a folder that a scenario may create in a shared place, unless
// it was there before.
class ScopedCreatedFolder {
 public:
  // Looks before the scenario runs, so it must be constructed before the probe is started; a
  // folder made earlier would count as there already and stay.
  explicit ScopedCreatedFolder(const std::string& path)
      : path_(Utf8ToUtf16(path)), existed_(PathExists(path_)) {}
  ~ScopedCreatedFolder() {
    if (!existed_) kivo_test::RemoveTree(path_);
  }

 private:
  std::wstring path_;
  bool existed_;
};

class FoldersTest : public ::testing::Test {
 protected:
  void SetUserSetting(const std::wstring& name, const std::wstring& value) {
    ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, name, value));
  }

  ScopedClientKey client_key_;
  ScopedTempDir temp_{L"folders"};
  // Must stay above the two guards: members are initialised in the order of declaration, and both
  // paths are built from this one.
  const std::string appdata_ = ShellFolder(CSIDL_APPDATA);
  // Scenarios without a root of their own resolve into the real roaming
  // folder; what they create there goes again.
  ScopedCreatedFolder appdata_data_{appdata_ + "\\Kivo"};
  ScopedCreatedFolder appdata_application_{appdata_ + "\\KivoInstall"};
};

TEST_F(FoldersTest, StartupResolvesDataThenInstallFolderBeforeMain) {
  const std::string drive = Utf16ToUtf8(kivo_test::MissingDrive());
  ASSERT_FALSE(drive.empty());
  struct {
    const char* label;
    std::string root;
  } const cases[] = {
      {"a drive that does not exist", drive + "\\Profiles\\\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0"},
      {"a parent folder that does not exist", temp_.utf8() + "\\missing\\\xE6\x96\x87"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetUserSetting(L"UserSettingsPath", Utf8ToUtf16(c.root));
    const ProbeOutput out = RunProbe(L"data app install app");
    // Compared as a whole and in order: the data folder's lines come first, then the application
    // folder's, which the install folder falls back on when InstallDir is not set.
    const std::vector<std::string> expected = {
        kOpenFailed,
        FoundLine(c.root, "UserSettingsPath", "HKCU"),
        "Invalid Data Directory location: [" + c.root + "\\Kivo]",
        kOpenFailed,
        "Invalid path name to Kivo application directory: [" + c.root + "\\KivoInstall]",
    };
    EXPECT_EQ(expected, out.startup_log) << out.raw;
    // The program goes on; the unavailable application folder is final.
    EXPECT_EQ(Value(c.root + "\\Kivo"), out.Answer("data"));
    EXPECT_EQ(Value("(null)"), out.Answer("app"));
    EXPECT_EQ(Value("(null)"), out.Answer("app", 1));
    EXPECT_EQ(Value(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Kivo"), out.Answer("install"));
    // The queries in main log nothing, the repeated app query included, so the failure is reported
    // at start-up only.
    EXPECT_EQ(std::vector<std::string>{}, out.main_log);
  }
}

TEST_F(FoldersTest, UserSettingsRootFromTheSettingOrTheRoamingFolder) {
  const std::string root = temp_.utf8() + "\\\xD0\x9F\xD1\x80\xD0\xBE\xD1\x84\xD0\xB8\xD0\xBB\xD1\x8C";
  ASSERT_TRUE(kivo_test::MakeDirs(Utf8ToUtf16(root)));
  struct {
    const char* label;
    // Tells a value stored as empty from one that is not there; both lead to the roaming folder
    // here.
    bool stored;
    // The overlong value is only 100 units in UTF-16, but U+6F22 takes three bytes in UTF-8, so it
    // becomes 300 where 259 and the NUL fit.
    std::wstring value;
    std::string expected_root;
    std::string warning;  // a log line expected at start-up, if any
  } const cases[] = {
      {"set to a non-ASCII folder", true, Utf8ToUtf16(root), root, ""},
      {"empty", true, L"", appdata_, ""},
      {"missing", false, L"", appdata_, ""},
      {"too long for its buffer once in UTF-8", true, std::wstring(100, L'\x6F22'), appdata_,
       "Ignoring registry entry UserSettingsPath: The string operation tried to stuff 300 elements where "
       "only 259 would fit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh key for the row: the missing row would otherwise find the value stored by the one
    // before it.
    ScopedClientKey clean;
    ScopedCreatedFolder data(c.expected_root + "\\Kivo");
    ScopedCreatedFolder application(c.expected_root + "\\KivoInstall");
    if (c.stored) SetUserSetting(L"UserSettingsPath", c.value);
    const ProbeOutput out = RunProbe(L"settings data app install");
    EXPECT_EQ(Value(c.expected_root), out.Answer("settings")) << out.raw;
    EXPECT_EQ(Value(c.expected_root + "\\Kivo"), out.Answer("data"));
    EXPECT_TRUE(IsDirectory(Utf8ToUtf16(c.expected_root + "\\Kivo")));
    EXPECT_EQ(Value(c.expected_root + "\\KivoInstall"), out.Answer("app"));
    EXPECT_EQ(Value(c.expected_root + "\\KivoInstall"), out.Answer("install"));
    EXPECT_TRUE(IsDirectory(Utf8ToUtf16(c.expected_root + "\\KivoInstall")));
    if (!c.warning.empty()) {
      EXPECT_NE(out.startup_log.end(), std::find(out.startup_log.begin(), out.startup_log.end(), c.warning));
    }
  }
}

TEST_F(FoldersTest, InstallFolderFromTheSettingElseTheApplicationFolder) {
  const std::string root = temp_.utf8();
  const std::string application = root + "\\KivoInstall";
  const std::string installed = "D:\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B\\Kivo";
  struct {
    const char* label;
    bool stored;
    std::wstring value;
    std::string expected;
    // The application folder is made only when InstallDir gives no usable value; an empty one
    // counts as usable, unlike an empty UserSettingsPath.
    bool application_created;
  } const cases[] = {
      {"set", true, Utf8ToUtf16(installed), installed, false},
      {"empty is taken as it is", true, L"", "", false},
      {"missing", false, L"", application, true},
      {"too long for its buffer once in UTF-8", true, std::wstring(100, L'\x6F22'), application, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedClientKey clean;
    // The rows share one root, so a folder made by an earlier row has to go before the last check
    // can tell anything.
    kivo_test::RemoveTree(Utf8ToUtf16(application));
    SetUserSetting(L"UserSettingsPath", Utf8ToUtf16(root));
    if (c.stored) SetUserSetting(L"InstallDir", c.value);
    const ProbeOutput out = RunProbe(L"install");
    EXPECT_EQ(Value(c.expected), out.Answer("install")) << out.raw;
    EXPECT_EQ(c.application_created, IsDirectory(Utf8ToUtf16(application)));
  }
}

TEST_F(FoldersTest, ApplicationFolderPathIsKeptWhenAFileHoldsItsName) {
  const std::string application = temp_.utf8() + "\\KivoInstall";
  // The name is taken by a file, so no folder can be made there. The path is still answered,
  // whereas a root that does not exist gives (null).
  ASSERT_TRUE(kivo_test::WriteFileBytes(Utf8ToUtf16(application), "not a folder"));
  SetUserSetting(L"UserSettingsPath", temp_.path());
  const ProbeOutput out = RunProbe(L"app install");
  EXPECT_EQ(Value(application), out.Answer("app")) << out.raw;
  EXPECT_EQ(Value(application), out.Answer("install"));
  EXPECT_FALSE(IsDirectory(Utf8ToUtf16(application)));
}

TEST_F(FoldersTest, JoinedPathsAreCutTo259Bytes) {
  // A root of exactly 255 bytes, mostly three-byte characters, so that it
  // stays short in UTF-16.
  std::string root = temp_.utf8() + "\\";
  while (root.size() + 3 <= 255) root += "\xE6\xA0\xB9";
  // Fills the zero to two bytes left over by the three-byte steps: from 61 bytes the loop stops at
  // 253, and two r's make 255.
  root.append(255 - root.size(), 'r');
  ASSERT_EQ(255u, root.size());
  ASSERT_TRUE(kivo_test::MakeDirs(Utf8ToUtf16(root)));
  SetUserSetting(L"UserSettingsPath", Utf8ToUtf16(root));

  const ProbeOutput out = RunProbe(L"app data");
  // 255 bytes and the 12 of \KivoInstall make 267; the 259 that fit end after \Kiv, and the folder
  // is really made under that cut name.
  const std::string cut = root + "\\Kiv";
  EXPECT_EQ(Value(cut), out.Answer("app")) << out.raw;
  EXPECT_TRUE(IsDirectory(Utf8ToUtf16(cut)));
  // The data folder has no length limit.
  EXPECT_EQ(Value(root + "\\Kivo"), out.Answer("data"));
  EXPECT_TRUE(IsDirectory(Utf8ToUtf16(root + "\\Kivo")));
}

TEST_F(FoldersTest, TemporaryFolderFromTheSystemElseBelowTheRoot) {
  SetUserSetting(L"UserSettingsPath", temp_.path());
  {
    SCOPED_TRACE("the system's, with its trailing backslash");
    wchar_t system_temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, system_temp);
    const std::string expected = Utf16ToUtf8(system_temp);
    ASSERT_EQ('\\', expected.back());
    EXPECT_EQ(Value(expected), RunProbe(L"temp").Answer("temp"));
  }
  {
    SCOPED_TRACE("a system path too long for the buffer");
    // 303 units, more than MAX_PATH. Both TMP and TEMP get it, since GetTempPathW looks at them in
    // turn, and they must precede temp because the probe works through its arguments in order.
    const std::wstring too_long = L"C:\\" + std::wstring(300, L't');
    const ProbeOutput out = RunProbe(L"set-env=TMP=" + too_long + L" set-env=TEMP=" + too_long + L" temp");
    EXPECT_EQ(Value(temp_.utf8() + "\\Temp"), out.Answer("temp")) << out.raw;
  }
}

TEST_F(FoldersTest, RegistryChangesAfterTheFirstCallAreNotSeen) {
  SetUserSetting(L"InstallDir", L"C:\\first");
  const ProbeOutput out = RunProbe(L"install set-install-dir=C:\\second install");
  EXPECT_EQ(Value("C:\\first"), out.Answer("install")) << out.raw;
  // Shows that the new value was really written, so the unchanged second answer comes from the
  // cache.
  EXPECT_EQ(Value("done"), out.Answer("set-install-dir=C:\\second"));
  EXPECT_EQ(Value("C:\\first"), out.Answer("install", 1));
  // A new process does see it.
  EXPECT_EQ(Value("C:\\second"), RunProbe(L"install").Answer("install"));
}

TEST_F(FoldersTest, OwnFileNameOfTheRunningProgram) {
  // The helper's own name is plain ASCII, so a copy with a Cyrillic name is run to show that the
  // program's path survives the conversion to UTF-8.
  const std::wstring copy = temp_.path() + L"\\\x043F\x0440\x043E\x0431\x0430.exe";
  ASSERT_TRUE(::CopyFileW(kivo_test::HelperPath(L"folder_probe").c_str(), copy.c_str(), FALSE));
  EXPECT_EQ(Value(Utf16ToUtf8(copy)), RunProbe(L"this", copy).Answer("this"));
}

TEST_F(FoldersTest, InvalidShellFolderNumberIsRefused) {
  EXPECT_EQ("! GetFolderPath", RunProbe(L"csidl=9999").Answer("csidl=9999"));
}

// Wine's shell answers for the roaming folder with an empty text when the
// folder's registry value is empty.  The root is then unknown, and so is
// every folder built on it: not "\Kivo" and "\KivoInstall" at the root of
// the current drive, which start-up would make there.
TEST_F(FoldersTest, AnEmptyShellAnswerLeavesTheFoldersBuiltOnItUnavailable) {
  wchar_t system_folder[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system_folder, MAX_PATH), 0u);
  const std::wstring root = std::wstring(system_folder).substr(0, 3);
  ASSERT_FALSE(PathExists(root + L"Kivo"));
  ASSERT_FALSE(PathExists(root + L"KivoInstall"));
  // appdata_ was read before this takes effect, so the fixture's guards still point at the real
  // roaming folder.
  const kivo_test::ScopedMissingShellFolder empty(L"AppData", L"");

  // Started on the drive whose root is looked at (the test's own folder may
  // be on a drive outside the prefix).
  const kivo_test::ProcessResult result = kivo_test::RunProcess(
      kivo_test::HelperPath(L"folder_probe"), L"csidl=26 settings app data install", temp_.path());
  const ProbeOutput out = ProbeOutputOf(result);

  // 26 is CSIDL_APPDATA. The shell's call succeeds with an empty text, so the answer is "= " and
  // nothing more, not a refusal with "!".
  EXPECT_EQ(out.Answer("csidl=26"), Value("")) << out.raw;
  EXPECT_EQ(out.Answer("settings"), Value("")) << out.raw;
  EXPECT_EQ(out.Answer("app"), Value("(null)")) << out.raw;
  EXPECT_EQ(out.Answer("data"), Value("")) << out.raw;
  EXPECT_EQ(out.Answer("install"), Value(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Kivo")) << out.raw;
  const std::vector<std::string> unknown = {
      "No Kivo data directory: the user settings root is not known (the shell gave no roaming folder).",
      "No Kivo application directory: the user settings root is not known (the shell gave no roaming folder).",
  };
  for (const std::string& line : unknown) {
    // Exactly once each, although app is asked for in main and is also needed for the install
    // folder.
    EXPECT_EQ(std::count(out.startup_log.begin(), out.startup_log.end(), line), 1) << line << "\n" << out.raw;
  }
  EXPECT_FALSE(PathExists(root + L"Kivo")) << "a data folder was made at the drive's root";
  EXPECT_FALSE(PathExists(root + L"KivoInstall")) << "an application folder was made at the drive's root";
}

}  // namespace
