// Settings chosen to make the tools do harm: "UserSettingsPath" and
// "InstallDir" naming a drive root, the Windows folder, relative and network
// paths, printf conversions, embedded NUL units, lone surrogates, roots too
// long for the folders joined to them.  Over a whole-machine picture, only
// the client's own targets may go; the programs must neither crash nor
// claim more than they did, and their log prints the settings as text.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "reliability/profile.h"
#include "reliability/scenario.h"
#include "support/text/text.h"

namespace kivo_reliability {
namespace {


const wchar_t kRunFolder[] = L"C:\\kivo_run\\bin";
// The programs join folder names to the settings in buffers of this size.
constexpr size_t kJoinBufferSize = MAX_PATH;

struct HostileCase {
  const char* label;
  std::wstring value;  // stored with a terminator after it; may hold NUL units
  HKEY hive = HKEY_CURRENT_USER;
  std::vector<std::wstring> folders;  // made beforehand, each with a file; they must stay
  std::vector<std::wstring> may_add;  // folders that start-up may make (the data folder)
  std::vector<std::string> log_has;   // log texts, literally
  // False where the root gives no application folder that can be made (a
  // relative path, a missing parent, a drive or host that is not there):
  // its place is not known, so not everything was found.
  bool all_found = true;
};

std::wstring Windows() {
  wchar_t path[MAX_PATH] = {};
  ::GetWindowsDirectoryW(path, MAX_PATH);
  return path;
}

// A folder path of exactly `bytes` bytes of UTF-8 in two levels of CJK
// names, short enough in UTF-16 for the settings buffer.
std::wstring RootOfBytes(size_t bytes) {
  const std::wstring base = L"C:\\kivo_long\\";
  std::wstring first(40, L'\x6839');
  std::wstring path = base + first + L"\\";
  while (Utf16ToUtf8(path).size() + 3 <= bytes) path += L'\x6587';
  while (Utf16ToUtf8(path).size() < bytes) path += L'x';
  return path;
}

// What the programs make of root + "\KivoInstall" in their buffer.
std::wstring JoinedAndCut(const std::wstring& root) {
  std::string joined = Utf16ToUtf8(root) + "\\KivoInstall";
  joined.resize(std::min(joined.size(), kJoinBufferSize - 1));
  return Utf8ToUtf16(joined);
}

std::string Found(const std::wstring& value, const char* name, const char* hive) {
  return "Found value " + Utf16ToUtf8(value) + " for registry key " + name + " in " + hive + ".";
}

bool Holds(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

std::vector<std::wstring> ExpectedTexts(bool all_found) {
  return {kConfirmText, all_found ? kAllFoundText : kNotAllFoundText};
}

class HostileSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kivo_test::PathExists(uninstaller_)) << "the shipped uninstaller is missing";
  }

  // The basic installation with the setting, started from a folder of its
  // own with the confirmation and the result answered.
  void RunCase(const HostileCase& c, const wchar_t* setting) {
    SCOPED_TRACE(c.label);
    Profile profile = BasicInstallation(layout_, uninstaller_, kivo_test::HelperPath(kivo_test::kStandInClient));
    DropSetting(profile, setting);
    const std::wstring stored = c.value + L'\0';
    SetSetting(profile, c.hive, setting, REG_SZ,
               std::string(reinterpret_cast<const char*>(stored.data()), stored.size() * sizeof(wchar_t)));
    if (std::wstring(setting) == L"UserSettingsPath") {
      // Below another root, the roaming folder's "KivoInstall" is no
      // application folder of the client's.
      const std::wstring roaming_application_dir = layout_.appdata + L"\\KivoInstall";
      for (auto& item : profile.files) {
        if (item.path.compare(0, roaming_application_dir.size(), roaming_application_dir) == 0) {
          item.fate = Fate::kStays;
        }
      }
    }
    profile.files.push_back({kRunFolder, true, "", L"", Fate::kStays});
    profile.files.push_back({std::wstring(kRunFolder) + L"\\kivoUninstall.exe", false, "", uninstaller_, Fate::kStays});
    for (const auto& folder : c.folders) {
      profile.files.push_back({folder, true, "", L"", Fate::kStays});
      profile.files.push_back({folder + L"\\keep.txt", false, "the user's", L"", Fate::kStays});
    }
    const NameSet targets = ToBeRemoved(profile);
    Scenario scenario(profile);
    ASSERT_EQ("", scenario.Seed());
    scenario.Installed();

    const RunResult run = RunUninstaller({std::wstring(kRunFolder) + L"\\kivoUninstall.exe", L"", kRunFolder});
    const Difference change = scenario.After();

    EXPECT_FALSE(run.timed_out) << run.DescribeDialogs();
    ASSERT_GE(run.instances, 1);
    EXPECT_LE(run.instances, 2) << "the uninstaller started copies of copies";
    if (run.instances == 1) {
      EXPECT_EQ(1u, run.exit_code) << "a full run ends with 1 while its own file stays";
    } else {
      EXPECT_EQ(0u, run.exit_code);
      EXPECT_EQ(1u, run.copy_exit);
    }
    EXPECT_EQ(ExpectedTexts(c.all_found), run.Texts()) << run.DescribeDialogs();
    const NameSet added = TemporaryCopyEntries(static_cast<size_t>(run.instances - 1));
    ExpectChange(change, targets, added, NameSet(c.may_add.begin(), c.may_add.end()));
    for (const auto& text : c.log_has) EXPECT_TRUE(Holds(run.log, text)) << text << "\nin the log:\n" << run.log;
  }

  const Layout layout_ = Layout::OfThisMachine();
  const std::wstring uninstaller_ = kivo_test::DistPath(L"kivoUninstall.exe");
};

TEST_F(HostileSettingsTest, UserSettingsRootNamingPlacesOfTheSystem) {
  const std::wstring windows = Windows();
  const std::wstring drive = kivo_test::MissingDrive();
  ASSERT_FALSE(drive.empty());
  const std::wstring printf_root = drive + L"\\kivo_%s%n%x%d";
  const HostileCase cases[] = {
      {"a drive root", L"C:\\", HKEY_CURRENT_USER, {}, {L"C:\\Kivo"}, {Found(L"C:\\", "UserSettingsPath", "HKCU")}},
      {"a drive root, machine-wide", L"C:\\", HKEY_LOCAL_MACHINE, {}, {L"C:\\Kivo"},
       {Found(L"C:\\", "UserSettingsPath", "HKLM")}},
      {"the Windows folder", windows, HKEY_CURRENT_USER, {}, {windows + L"\\Kivo"}, {}},
      {"a relative path", L"kivo_rel\\profile", HKEY_CURRENT_USER, {}, {},
       {"Invalid Data Directory location: [kivo_rel\\profile\\Kivo]"}, false},
      {"the parent folder", L"..", HKEY_CURRENT_USER, {L"C:\\kivo_run\\keep"}, {L"C:\\kivo_run\\Kivo"}, {}},
      {"a network path", L"\\\\kivo-nohost\\share\\profile", HKEY_CURRENT_USER, {}, {}, {}, false},
      {"printf conversions", printf_root, HKEY_CURRENT_USER, {}, {},
       {Found(printf_root, "UserSettingsPath", "HKCU"),
        "Invalid Data Directory location: [" + Utf16ToUtf8(printf_root) + "\\Kivo]",
        "Invalid path name to Kivo application directory: [" + Utf16ToUtf8(printf_root) + "\\KivoInstall]"},
       false},
  };
  for (const auto& c : cases) RunCase(c, L"UserSettingsPath");
}

TEST_F(HostileSettingsTest, UserSettingsRootWithBrokenText) {
  const std::wstring nul_root = L"C:\\kivo_nul";
  const std::wstring lone = L"C:\\kivo_sur\\a\xD800" L"b";
  // The unit after a high surrogate goes with it into one replacement.
  const std::wstring replaced = L"C:\\kivo_sur\\a\xFFFD";
  const HostileCase cases[] = {
      {"an embedded NUL unit", nul_root + L'\0' + Windows(), HKEY_CURRENT_USER, {nul_root}, {nul_root + L"\\Kivo"},
       {Found(nul_root, "UserSettingsPath", "HKCU")}},
      {"a lone surrogate", lone, HKEY_CURRENT_USER, {L"C:\\kivo_sur"}, {},
       {"Invalid Data Directory location: [" + Utf16ToUtf8(replaced) + "\\Kivo]"}, false},
  };
  for (const auto& c : cases) RunCase(c, L"UserSettingsPath");
}

TEST_F(HostileSettingsTest, UserSettingsRootTooLongForTheApplicationFolder) {
  // The application folder is the root and "\KivoInstall" in a 260-byte
  // buffer; a longer root leaves a cut name, or the root itself.  Neither is
  // the client's folder: the user's folders there stay, and the result says
  // that not everything was found.  The data folder below the root has no
  // such limit and is made at start-up.
  const std::wstring whole = RootOfBytes(kJoinBufferSize - 1);
  const std::wstring cutting = RootOfBytes(kJoinBufferSize - 8);
  ASSERT_EQ(whole, JoinedAndCut(whole));
  const HostileCase cases[] = {
      {"a root that fills the buffer", whole, HKEY_CURRENT_USER, {whole}, {whole + L"\\Kivo"},
       {"Application directory path was cut, it is not deleted: [" + Utf16ToUtf8(whole) + "]"}, false},
      {"a root that cuts the folder's name", cutting, HKEY_CURRENT_USER, {cutting, JoinedAndCut(cutting)},
       {cutting + L"\\Kivo"},
       {"Application directory path was cut, it is not deleted: [" + Utf16ToUtf8(JoinedAndCut(cutting)) + "]"},
       false},
  };
  for (const auto& c : cases) RunCase(c, L"UserSettingsPath");
}

TEST_F(HostileSettingsTest, InstallFolderNamingPlacesOfTheSystemOrBrokenText) {
  const std::wstring windows = Windows();
  const HostileCase cases[] = {
      {"a drive root (the copy in the temporary folder holds it too)", L"C:\\", HKEY_CURRENT_USER, {}, {},
       {Found(L"C:\\", "InstallDir", "HKCU")}},
      {"the Windows folder", windows, HKEY_CURRENT_USER, {}, {}, {}},
      {"a relative path within the program's own path", L"bin", HKEY_CURRENT_USER, {}, {}, {}},
      {"the parent folder", L"..", HKEY_CURRENT_USER, {L"C:\\kivo_run\\keep"}, {}, {}},
      {"a network path", L"\\\\kivo-nohost\\share\\Kivo", HKEY_CURRENT_USER, {}, {}, {}},
      {"printf conversions", L"C:\\kivo_%s%n%x", HKEY_CURRENT_USER, {}, {},
       {Found(L"C:\\kivo_%s%n%x", "InstallDir", "HKCU")}},
      {"an embedded NUL unit", std::wstring(kRunFolder) + L'\0' + windows, HKEY_CURRENT_USER, {}, {},
       {Found(kRunFolder, "InstallDir", "HKCU")}},
      {"a lone surrogate", L"C:\\kivo_run\\b\xDC00", HKEY_CURRENT_USER, {}, {}, {}},
      {"empty", L"", HKEY_CURRENT_USER, {}, {}, {Found(L"", "InstallDir", "HKCU")}},
  };
  for (const auto& c : cases) RunCase(c, L"InstallDir");
}

struct RestarterCase {
  const char* label;
  std::wstring install_dir;   // stored with a terminator after it; may hold NUL units
  std::wstring progress_dir;  // where "restart_log.txt" must come
  std::vector<std::wstring> may_add;
  std::vector<std::string> log_has;
};

// The restarter writes its progress file in the install folder and starts
// "kivo.exe" from there; no setting may make it remove anything, and what
// it adds is its progress file, the folder it was told to make, and the
// data folder of start-up.
TEST_F(HostileSettingsTest, RestarterAddsOnlyItsProgressFile) {
  const std::wstring windows = Windows();
  const std::wstring drive = kivo_test::MissingDrive();
  ASSERT_FALSE(drive.empty());
  const std::wstring printf_dir = drive + L"\\kivo_%s%n%x";
  const std::wstring unc = L"\\\\kivo-nohost\\share\\Kivo";
  const std::wstring nul_dir = L"C:\\kivo_nul_install";
  auto unable = [](const std::wstring& dir) { return "Unable to chdir to " + Utf16ToUtf8(dir) + "."; };
  const RestarterCase cases[] = {
      {"a drive root", L"C:\\", L"C:", {}, {}},
      {"the Windows folder", windows, windows, {}, {}},
      {"the parent folder", L"..", L"C:\\kivo_run", {}, {}},
      {"printf conversions", printf_dir, kRunFolder, {}, {unable(printf_dir)}},
      {"a network path", unc, kRunFolder, {}, {unable(unc)}},
      {"an embedded NUL unit", nul_dir + L'\0' + windows, nul_dir, {nul_dir}, {}},
      // Made with the replacement character in its name.
      {"a lone surrogate", L"C:\\kivo_run\\b\xDC00", L"C:\\kivo_run\\b\xFFFD", {L"C:\\kivo_run\\b\xFFFD"}, {}},
  };
  const std::wstring restarter = kivo_test::DistPath(L"kivoRestarter.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Profile profile;
    const std::wstring stored = c.install_dir + L'\0';
    SetSetting(profile, HKEY_CURRENT_USER, L"InstallDir", REG_SZ,
               std::string(reinterpret_cast<const char*>(stored.data()), stored.size() * sizeof(wchar_t)));
    profile.files.push_back({kRunFolder, true, "", L"", Fate::kStays});
    Scenario scenario(profile);
    ASSERT_EQ("", scenario.Seed());
    scenario.Installed();

    const kivo_test::ProcessResult run = kivo_test::RunProcess(restarter, L"-crashedpid 999991 -x", kRunFolder);
    const Difference change = scenario.After();

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(0u, run.exit_code);
    const std::wstring progress = c.progress_dir + L"\\restart_log.txt";
    EXPECT_EQ("Crashed process ID not seen (already exited).\r\nCalling ShellExecute.\r\n",
              kivo_test::ReadFileBytes(progress));
    NameSet may_add(c.may_add.begin(), c.may_add.end());
    may_add.insert(layout_.appdata + L"\\Kivo");
    ExpectChange(change, {}, {progress}, may_add);
    for (const auto& text : c.log_has) EXPECT_TRUE(Holds(run.output, text)) << text << "\nin the log:\n" << run.output;
  }
}

}  // namespace
}  // namespace kivo_reliability
