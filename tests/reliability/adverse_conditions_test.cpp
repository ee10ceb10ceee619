// Adverse conditions met by whole runs of the shipped programs in a prefix
// of the test's own: targets that cannot be deleted, a client that is not
// stopped, settings that cannot be read, no temporary folder, two
// uninstallers at once, a restarter given the id of a process that is no
// client.  Each case ends as it should, with no crash, no box but the
// uninstaller's own, and a result text that tells the truth: "Kivo
// uninstall successful." only when nothing of the client was left behind.
#include <algorithm>
#include <cwctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_footprint.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "common/restarter_installation.h"
#include "common/unix_links.h"
#include "reliability/profile.h"
#include "reliability/scenario.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"

namespace kivo_reliability {
namespace {

using kivo_test::kClientKey;
using kivo_test::WaitUntil;

const wchar_t kRunFolder[] = L"C:\\kivo_run\\bin";
const wchar_t kRunCopy[] = L"C:\\kivo_run\\bin\\kivoUninstall.exe";

bool Holds(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

NameSet Below(const NameSet& names, const std::wstring& folder) {
  NameSet out;
  const std::wstring head = folder + L"\\";
  for (const auto& name : names) {
    if (name.size() > head.size() &&
        ::CompareStringOrdinal(name.c_str(), static_cast<int>(head.size()), head.c_str(),
                               static_cast<int>(head.size()), TRUE) == CSTR_EQUAL) {
      out.insert(name);
    }
  }
  return out;
}

NameSet Union(NameSet a, const NameSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

std::string Bytes(const std::wstring& text, bool terminated = true) {
  const std::wstring stored = terminated ? text + L'\0' : text;
  return std::string(reinterpret_cast<const char*>(stored.data()), stored.size() * sizeof(wchar_t));
}

std::string Dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(value)); }

// A folder whose entries nobody may delete, root included: the Linux file
// system's immutable flag, which Wine reports as a lack of rights.  (The
// tests run as root, so permission bits would not keep it out.)
class ScopedImmutable {
 public:
  explicit ScopedImmutable(const std::wstring& folder)
      : unix_path_(Utf8ToUtf16(kivo_test::UnixPath(folder))), probe_(folder + L"\\kivo_probe") {
    kivo_test::StartUnixProgram(L"/usr/bin/chattr", L"+i \"" + unix_path_ + L"\"");
    effective_ = WaitUntil([this] { return Locked(); }, kFlagWaitMs);
  }
  ~ScopedImmutable() {
    kivo_test::StartUnixProgram(L"/usr/bin/chattr", L"-i \"" + unix_path_ + L"\"");
    WaitUntil([this] { return !Locked(); }, kFlagWaitMs);
  }
  bool effective() const { return effective_; }

 private:
  static constexpr DWORD kFlagWaitMs = 10000;

  // Whether nothing can be made in it.
  bool Locked() const {
    HANDLE file = ::CreateFileW(probe_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    ::CloseHandle(file);
    ::DeleteFileW(probe_.c_str());
    return false;
  }

  std::wstring unix_path_;
  std::wstring probe_;
  bool effective_ = false;
};

class AdverseConditionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kivo_test::PathExists(uninstaller_)) << "the shipped uninstaller is missing";
    ASSERT_FALSE(kivo_test::ClientMutexExists()) << "a client runs before the test";
  }

  Profile Basic() const { return BasicInstallation(layout_, uninstaller_, client_); }

  static void AddRunFolder(Profile& profile, const std::wstring& uninstaller) {
    profile.files.push_back({kRunFolder, true, "", L"", Fate::kStays});
    profile.files.push_back({kRunCopy, false, "", uninstaller, Fate::kStays});
  }

  // The result box, after the question, must say what is true.
  static void ExpectResult(const RunResult& run, const std::wstring& question, bool all_gone) {
    const std::vector<std::wstring> expected = {question, all_gone ? kAllFoundText : kNotAllFoundText};
    EXPECT_EQ(expected, run.Texts()) << run.DescribeDialogs();
  }

  const Layout layout_ = Layout::OfThisMachine();
  const std::wstring uninstaller_ = kivo_test::DistPath(L"kivoUninstall.exe");
  const std::wstring client_ = kivo_test::HelperPath(kivo_test::kStandInClient);
};

struct TargetFault {
  const char* label;
  // Prepares the fault once the profile is seeded; what it returns is held
  // until the run is over.
  std::function<std::shared_ptr<void>(const Layout&)> fault;
  std::function<std::wstring(const Layout&)> stays;  // the target that cannot go, or empty
};

TEST_F(AdverseConditionsTest, TargetsThatCannotBeDeleted) {
  const TargetFault cases[] = {
      {"a file held open in a machine-wide target",
       [](const Layout& layout) {
         std::shared_ptr<void> held = kivo_test::HoldOpenWithoutSharing(layout.common_appdata + L"\\Kivo\\deep\\Kivo.lnk");
         EXPECT_TRUE(held) << "the file could not be held open";
         return held;
       },
       [](const Layout& layout) { return layout.common_appdata + L"\\Kivo"; }},
      {"read-only files and folders",
       [](const Layout& layout) -> std::shared_ptr<void> {
         for (const std::wstring& path : {layout.appdata + L"\\Kivo\\\x00E9t\x00E9.dat", layout.appdata + L"\\Kivo\\deep",
                                         layout.appdata + L"\\Kivo\\deep\\Kivo.lnk", layout.programs + L"\\Kivo"}) {
           EXPECT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) << Utf16ToUtf8(path);
         }
         return nullptr;
       },
       [](const Layout&) { return std::wstring(); }},
      {"a machine-wide target without write rights",
       [](const Layout& layout) -> std::shared_ptr<void> {
         auto immutable = std::make_shared<ScopedImmutable>(layout.common_programs + L"\\Kivo");
         EXPECT_TRUE(immutable->effective()) << "the folder could not be made immutable";
         return immutable;
       },
       [](const Layout& layout) { return layout.common_programs + L"\\Kivo"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scenario scenario(Basic());
    const Profile& profile = scenario.profile();
    ASSERT_EQ("", scenario.Seed());
    std::shared_ptr<void> held = c.fault(layout_);
    scenario.Installed();

    const RunResult run = RunUninstaller({profile.uninstaller, L"", profile.install_dir});
    held.reset();
    const Difference change = scenario.After();

    EXPECT_FALSE(run.timed_out) << run.DescribeDialogs();
    EXPECT_EQ(2, run.instances);
    EXPECT_EQ(1u, run.copy_exit);
    const std::wstring stays = c.stays(layout_);
    NameSet targets = ToBeRemoved(profile);
    NameSet may_remove;
    if (!stays.empty()) {
      // The target itself stays; of what it holds, the shell may have
      // taken some before it met the fault.
      may_remove = Below(targets, stays);
      targets = Minus(Minus(targets, may_remove), {stays});
    }
    ExpectResult(run, kConfirmText, stays.empty());
    ExpectChange(change, targets, TemporaryCopyEntries(1), {}, may_remove);
    if (!stays.empty()) {
      EXPECT_TRUE(kivo_test::PathExists(stays));
    }
  }
}

// kill_process stops only a process at exactly the install folder's
// "kivo.exe"; Wine always carries out a termination, so a client that
// survives it is one the termination does not reach (its path in another
// letter case), or one that a watchdog starts again.
TEST_F(AdverseConditionsTest, ClientThatIsNotStopped) {
  {
    SCOPED_TRACE("the install folder written in other letter case");
    Profile profile = Basic();
    std::wstring upper = profile.install_dir;
    for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
    SetSetting(profile, HKEY_CURRENT_USER, L"InstallDir", upper);
    AddRunFolder(profile, uninstaller_);
    Scenario scenario(profile);
    ASSERT_EQ("", scenario.Seed());
    const kivo_test::ChildProcess client = StartStandIn(profile.client_exe, L"--mutex", profile.install_dir);
    ASSERT_TRUE(client);
    scenario.Installed();

    const RunResult run = RunUninstaller({kRunCopy, L"", kRunFolder});
    const Difference change = scenario.After();

    EXPECT_FALSE(run.timed_out) << run.DescribeDialogs();
    EXPECT_EQ(1u, run.exit_code);
    EXPECT_TRUE(client.Running());
    ExpectResult(run, kClientRunningText, false);
    const NameSet may_remove = Below(ToBeRemoved(profile), profile.install_dir);
    ExpectChange(change, Minus(Minus(ToBeRemoved(profile), may_remove), {profile.install_dir}), {}, {}, may_remove);
    EXPECT_TRUE(kivo_test::PathExists(profile.client_exe));
  }
  {
    SCOPED_TRACE("a watchdog starts the client again");
    Profile profile = Basic();
    const std::wstring guard = L"C:\\kivo_guard\\guard.exe";
    profile.files.push_back({L"C:\\kivo_guard", true, "", L"", Fate::kStays});
    profile.files.push_back({guard, false, "", client_, Fate::kStays});
    Scenario scenario(profile);
    ASSERT_EQ("", scenario.Seed());
    const kivo_test::ChildProcess watchdog = StartStandIn(guard, L"--guard \"" + profile.client_exe + L"\"");
    ASSERT_TRUE(watchdog);
    ASSERT_TRUE(WaitUntil(kivo_test::ClientMutexExists, 20000)) << "the guarded client did not start";
    scenario.Installed();

    const RunResult run = RunUninstaller({profile.uninstaller, L"", profile.install_dir});
    const Difference change = scenario.After();

    EXPECT_FALSE(run.timed_out) << run.DescribeDialogs();
    EXPECT_EQ(2, run.instances);
    // Whether the new client came before the deletion or not, the result
    // tells which.
    const bool install_gone = !kivo_test::PathExists(profile.install_dir);
    ExpectResult(run, kClientRunningText, install_gone);
    const NameSet may_remove = Union(Below(ToBeRemoved(profile), profile.install_dir), {profile.install_dir});
    ExpectChange(change, Minus(ToBeRemoved(profile), may_remove), TemporaryCopyEntries(1), {}, may_remove);
  }
}

struct SettingFault {
  const char* label;
  std::function<void(Profile&)> change;
  std::vector<std::string> log_has;
  std::vector<std::string> log_lacks;
};

// Run in place from a folder of their own, so that the log is this
// process's: settings missing, of another type, too long, too long only in
// UTF-8, or empty.  Each takes its fallback and the uninstall goes on.
TEST_F(AdverseConditionsTest, SettingsThatCannotBeUsed) {
  const std::string kNoKey = "Error: could not open client registry key.";
  auto type_error = [](const char* name, int type) {
    return "Error retrieving value for registry entry " + std::string(name) + " due to incorrect type: " +
           std::to_string(type);
  };
  auto ignoring = [](const char* name, int elements, int room) {
    return "Ignoring registry entry " + std::string(name) + ": The string operation tried to stuff " +
           std::to_string(elements) + " elements where only " + std::to_string(room) + " would fit.";
  };
  auto drop_user_key = [](Profile& p) {
    auto& items = p.registry;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const RegistryItem& item) {
                                 return item.root == HKEY_CURRENT_USER && item.key == kClientKey;
                               }),
                items.end());
  };
  const std::wstring cjk100(100, L'\x6D4B');
  const SettingFault cases[] = {
      {"the machine-wide client key is missing", [](Profile&) {}, {kNoKey}, {}},
      {"no client key in either hive", drop_user_key, {kNoKey, "DeleteRegKey open key failed"}, {}},
      {"only the machine-wide client key",
       [&](Profile& p) {
         drop_user_key(p);
         SetSetting(p, HKEY_LOCAL_MACHINE, L"InstallDir", p.install_dir);
       },
       {"for registry key InstallDir in HKLM.", "DeleteRegKey open key failed"}, {}},
      {"a root of type REG_EXPAND_SZ",
       [](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"UserSettingsPath", REG_EXPAND_SZ, Bytes(L"%TEMP%\\k")); },
       {type_error("UserSettingsPath", REG_EXPAND_SZ)}, {}},
      {"a root of type REG_DWORD",
       [](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"UserSettingsPath", REG_DWORD, Dword(7)); },
       {type_error("UserSettingsPath", REG_DWORD)}, {}},
      {"an install folder of type REG_MULTI_SZ",
       [](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"InstallDir", REG_MULTI_SZ, Bytes(std::wstring(L"C:\\x\0", 5))); },
       {type_error("InstallDir", REG_MULTI_SZ)}, {}},
      {"an install folder of type REG_BINARY",
       [](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"InstallDir", REG_BINARY, "\x01\x02\x03"); },
       {type_error("InstallDir", REG_BINARY)}, {}},
      {"a root longer than its buffer",
       [](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"UserSettingsPath", L"C:\\" + std::wstring(200, L'r')); },
       {}, {"for registry key UserSettingsPath"}},
      {"a root whose UTF-8 overflows its buffer",
       [&](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"UserSettingsPath", cjk100); },
       {ignoring("UserSettingsPath", 300, 259)}, {}},
      {"an install folder whose UTF-8 overflows its buffer",
       [&](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"InstallDir", cjk100); },
       {ignoring("InstallDir", 300, 259)}, {}},
      {"an empty root", [](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"UserSettingsPath", L""); },
       {"Found value  for registry key UserSettingsPath in HKCU."}, {}},
      {"an empty install folder", [](Profile& p) { SetSetting(p, HKEY_CURRENT_USER, L"InstallDir", L""); },
       {"Found value  for registry key InstallDir in HKCU."}, {}},
      {"a survey address whose UTF-8 overflows its buffer",
       [](Profile& p) {
         SetSetting(p, HKEY_CURRENT_USER, L"UninstallSurveyURL", L"https://example.com/" + std::wstring(171, L'\x6D4B'));
       },
       {"Uninstall survey URL ignored, it does not fit: The string operation tried to stuff 533 elements where "
        "only 511 would fit."},
       {}},
      {"a survey address of type REG_EXPAND_SZ",
       [](Profile& p) {
         SetSetting(p, HKEY_CURRENT_USER, L"UninstallSurveyURL", REG_EXPAND_SZ, Bytes(L"https://example.com/"));
       },
       {type_error("UninstallSurveyURL", REG_EXPAND_SZ)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Profile profile = Basic();
    c.change(profile);
    AddRunFolder(profile, uninstaller_);
    const NameSet targets = ToBeRemoved(profile);
    Scenario scenario(profile);
    ASSERT_EQ("", scenario.Seed());
    scenario.Installed();

    const RunResult run = RunUninstaller({kRunCopy, L"", kRunFolder});
    const Difference change = scenario.After();

    EXPECT_FALSE(run.timed_out) << run.DescribeDialogs();
    EXPECT_EQ(1, run.instances);
    EXPECT_EQ(1u, run.exit_code);
    ExpectResult(run, kConfirmText, true);
    ExpectChange(change, targets, {});
    for (const auto& text : c.log_has) EXPECT_TRUE(Holds(run.log, text)) << text << "\nin the log:\n" << run.log;
    for (const auto& text : c.log_lacks) EXPECT_FALSE(Holds(run.log, text)) << text << "\nin the log:\n" << run.log;
  }
}

// The copy cannot be made, so nothing is started: the instance ends with 2,
// shows nothing, says why in its log, and nothing is removed.
TEST_F(AdverseConditionsTest, NoTemporaryFolder) {
  const struct {
    const char* label;
    std::wstring temp;
  } cases[] = {
      {"a temporary folder that does not exist", L"C:\\kivo_no_such\\temp"},
      {"a temporary path too long for the system's buffer", L"C:\\" + std::wstring(300, L't')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scenario scenario(Basic());
    const Profile& profile = scenario.profile();
    ASSERT_EQ("", scenario.Seed());
    scenario.Installed();

    RunOptions options{profile.uninstaller, L"", profile.install_dir};
    options.environment = {{L"TMP", c.temp}, {L"TEMP", c.temp}};
    const RunResult run = RunUninstaller(options);
    const Difference change = scenario.After();

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(1, run.instances) << "no copy could start";
    EXPECT_EQ(2u, run.exit_code);
    EXPECT_TRUE(Holds(run.log, "Temporary copy not started")) << run.log;
    EXPECT_EQ(std::vector<std::wstring>{}, run.Texts()) << run.DescribeDialogs();
    ExpectChange(change, {}, {});
  }
}

// Each hands over to a copy in a new folder of its own, so neither is in
// the other's way (a first instance whose copy could not be made would end
// with exit code 2).  A first instance that starts while the other run
// already holds the uninstall mutex ends with 1 and starts no copy; a copy
// that meets it ends without a box, removing nothing.  Which of these
// happens is the machine's timing.  Together they remove exactly the
// client, and neither claims more than is true in the end.
TEST_F(AdverseConditionsTest, TwoUninstallersAtOnce) {
  Scenario scenario(Basic());
  const Profile& profile = scenario.profile();
  ASSERT_EQ("", scenario.Seed());
  scenario.Installed();

  RunOptions options{profile.uninstaller, L"", profile.install_dir};
  options.launches = 2;
  const RunResult run = RunUninstaller(options);
  const Difference change = scenario.After();

  EXPECT_FALSE(run.timed_out) << run.DescribeDialogs();
  ASSERT_GE(run.exits.size(), 3u) << run.DescribeDialogs();
  int copies = 0;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(run.exits[i] == 0u || run.exits[i] == 1u || run.exits[i] == 2u)
        << "first instance " << i << ": " << run.exits[i];
    if (run.exits[i] == 0u) ++copies;
    if (run.exits[i] == 1u) {
      EXPECT_TRUE(Holds(run.log, "Another uninstall of Kivo runs for this user; this one removes nothing."))
          << run.log;
    }
  }
  EXPECT_GE(copies, 1) << "neither started its copy";
  EXPECT_EQ(2 + copies, run.instances) << run.DescribeDialogs();
  ASSERT_EQ(static_cast<size_t>(2 + copies), run.exits.size());
  for (size_t i = 2; i < run.exits.size(); ++i) EXPECT_EQ(1u, run.exits[i]);
  // The two removals race over the same targets: the shell's operation of
  // one can fail on files the other is deleting, so a target may stay. It
  // must then be said, and nothing else may go.
  const NameSet to_remove = ToBeRemoved(profile);
  const NameSet left = Minus(to_remove, change.removed);
  ExpectChange(change, Minus(to_remove, left), TemporaryCopyEntries(static_cast<size_t>(copies)));
  int questions = 0, results = 0, not_all_found = 0;
  for (const auto& text : run.Texts()) {
    if (text == kConfirmText || text == kClientRunningText) ++questions;
    if (text == kAllFoundText || text == kNotAllFoundText) ++results;
    if (text == kNotAllFoundText) ++not_all_found;
    EXPECT_TRUE(text == kConfirmText || text == kClientRunningText || text == kAllFoundText ||
                text == kNotAllFoundText)
        << run.DescribeDialogs();
  }
  // A copy that starts while the other one works (asks, removes) meets
  // its uninstall mutex and ends with no box; one that starts after the
  // other has ended asks as well.
  EXPECT_GE(questions, 1) << run.DescribeDialogs();
  EXPECT_LE(questions, copies) << run.DescribeDialogs();
  EXPECT_EQ(questions, results) << run.DescribeDialogs();
  if (!left.empty()) {
    EXPECT_GT(not_all_found, 0) << "a target stayed, yet both said all was removed:\n" << Describe(left);
  }
}

DWORD ProcessIdOf(const wchar_t* exe_name) {
  DWORD id = 0;
  kivo_test::ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (id == 0 && _wcsicmp(entry.szExeFile, exe_name) == 0) id = entry.th32ProcessID;
  });
  return id;
}

// How long a process ran, from the creation and exit times the system keeps.
ULONGLONG RunMs(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return (ticks(exited) - ticks(created)) / 10000;
}

// The restarter cannot tell a crashed client from any other process: given
// one that never ends, a system process or its own parent, it waits out its
// 60-second bound, leaves the process alone and starts the client once.  All
// run at once, each with its own install folder, so the bound is waited
// once; no other test waits it.
TEST_F(AdverseConditionsTest, RestarterGivenTheIdOfAnotherKindOfProcess) {
  const DWORD system_process = ProcessIdOf(L"services.exe");
  ASSERT_NE(0u, system_process);
  // Far beyond the bound and the test's own time limit.
  const kivo_test::ChildProcess never_ends = kivo_test::StartCrashedClient(L"600000");
  ASSERT_TRUE(never_ends);
  const struct {
    const char* label;
    DWORD pid;
    std::wstring install_dir;
  } cases[] = {
      {"a process that never ends", never_ends.pid(), L"C:\\kivo_restart_a"},
      {"a system process", system_process, L"C:\\kivo_restart_b"},
      {"its own parent", ::GetCurrentProcessId(), L"C:\\kivo_restart_c"},
  };
  Profile profile;
  profile.files.push_back({kRunFolder, true, "", L"", Fate::kStays});
  for (const auto& c : cases) {
    profile.files.push_back({c.install_dir, true, "", L"", Fate::kStays});
    profile.files.push_back({c.install_dir + L"\\kivo.exe", false, "", kivo_test::HelperPath(kivo_test::kStandInClient),
                             Fate::kStays});
  }
  Scenario scenario(profile);
  ASSERT_EQ("", scenario.Seed());

  const auto restart_log = [](const std::wstring& install_dir) {
    return kivo_test::ReadFileBytes(install_dir + kivo_test::kRestartLogFile);
  };
  std::vector<kivo_test::ChildProcess> restarters;
  for (const auto& c : cases) {
    ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kClientKey, L"InstallDir", c.install_dir));
    restarters.push_back(kivo_test::StartRestarter(L"-crashedpid " + std::to_wstring(c.pid) + L" -x", {kRunFolder}));
    ASSERT_TRUE(restarters.back());
    // Once it waits, it has read its install folder: the next may change it.
    ASSERT_TRUE(WaitUntil([&] { return restart_log(c.install_dir) == kivo_test::kWaitingLine; }, 20000)) << c.label;
  }
  for (size_t i = 0; i < restarters.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    const std::optional<DWORD> code = restarters[i].Wait(120000);
    ASSERT_TRUE(code) << "the restarter did not end";
    EXPECT_EQ(0u, *code);
    EXPECT_GE(RunMs(restarters[i].handle()), 59500u) << "the restarter did not wait for the bound";
    EXPECT_EQ(kivo_test::kWaitedLines, restart_log(cases[i].install_dir));
    EXPECT_TRUE(WaitUntil([&] { return !kivo_test::ReadClientStarts(cases[i].install_dir).empty(); }, 20000))
        << "the client was not started";
    const std::vector<kivo_test::ClientStart> starts = kivo_test::ReadClientStarts(cases[i].install_dir);
    EXPECT_GE(1u, starts.size()) << "the client was started more than once";
    if (!starts.empty()) {
      EXPECT_EQ("-x", starts[0].args);
    }
  }
  EXPECT_TRUE(never_ends.Running()) << "the process that never ends ended";
  const ktl::unique_handle services(::OpenProcess(SYNCHRONIZE, FALSE, system_process));
  EXPECT_TRUE(services && ::WaitForSingleObject(services.get(), 0) == WAIT_TIMEOUT) << "the system process ended";
}

}  // namespace
}  // namespace kivo_reliability
