#include "faults/fault_scenarios.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "common/client_footprint.h"
#include "common/client_installation.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/restarter_installation.h"
#include "common/uninstaller_driver.h"
#include "support/text/text.h"

namespace kivo_faults {

namespace {

using kivo_test::ClientInstallation;

// A run normally takes a second or two; a hung one is stopped after this.
constexpr DWORD kUninstallerTimeoutMs = 30000;
// The restarter's own bound is 60 s.
constexpr DWORD kRestarterTimeoutMs = 75000;
// The bound on each of the two waits for fake clients to end, one per folder, before their start
// records are read.
constexpr DWORD kClientEndMs = 10000;
constexpr wchar_t kCrashedClientLifeMs[] = L"1000";

// What the README documents.
constexpr unsigned long kExitCopyStarted = 0;
constexpr unsigned long kExitFailed = 2;
const unsigned long kUninstallerExits[] = {0, 1, 2};
// With -wait (README "Deployment"): every target removed, a No, not all
// removed, an error.
constexpr unsigned long kWaitAllRemoved = 0;
constexpr unsigned long kWaitUserExit = 1602;
const unsigned long kWaitExits[] = {0, 1602, 1603, 2};
constexpr unsigned long kRestarterExit = 0;  // given -crashedpid

struct UninstallerCase {
  const char* name;
  bool from_install_folder;
  const wchar_t* args;
  bool client_running;
  bool log_file;  // with -log= naming a new file in the run's prefix
  const char* description;
};

const UninstallerCase kUninstallerCases[] = {
    {"first", true, L"-no_confirm", false, false,
     "the first instance, started from the install folder with -no_confirm (its copy runs without the injector)"},
    {"copy", false, L"", false, false, "an instance outside the install folder, as the copy: Yes, then OK"},
    {"copy-silent", false, L"-no_confirm", false, false, "the same with -no_confirm"},
    {"copy-client", false, L"", true, false,
     "the same with the client running (a fake client holds its mutex): Yes, then OK"},
    {"copy-log", false, L"-no_confirm", false, true,
     "the same with -no_confirm and -log= naming a new file in the run's prefix (its calls fail too)"},
    {"first-wait", true, L"-no_confirm -wait", false, false,
     "the first instance, from the install folder with -no_confirm -wait, judged by its outcome code (its "
     "copy runs without the injector)"},
};

constexpr char kRestarterName[] = "restarter";
constexpr char kRestarterDescription[] =
    "the restarter, with a live crashed client (a sleeper) and another kivo.exe where it was started";

bool Silent(const UninstallerCase& c) { return std::wcsstr(c.args, L"-no_confirm") != nullptr; }
bool Waits(const UninstallerCase& c) { return std::wcsstr(c.args, L"-wait") != nullptr; }

std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", value);
  return text;
}

std::string Join(const std::vector<std::wstring>& labels) {
  std::string text;
  for (const auto& label : labels) text += (text.empty() ? "" : "; ") + Utf16ToUtf8(label);
  return text;
}

bool Holds(const std::vector<std::wstring>& labels, const std::wstring& label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Keeps the order of `all`, and its duplicates; labels must match exactly, case included.
std::vector<std::wstring> Without(const std::vector<std::wstring>& all, const std::vector<std::wstring>& some) {
  std::vector<std::wstring> out;
  for (const auto& item : all) {
    if (!Holds(some, item)) out.push_back(item);
  }
  return out;
}

std::vector<std::wstring> Within(const std::vector<std::wstring>& all, const std::vector<std::wstring>& some) {
  std::vector<std::wstring> out;
  for (const auto& item : all) {
    if (Holds(some, item)) out.push_back(item);
  }
  return out;
}

template <size_t N>
bool Listed(const unsigned long (&codes)[N], unsigned long code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// The first instance's code under -wait is the copy's, so it is judged by
// what the run did: 0 only when every target went, 1602 only after a No
// (the driver answers Yes).
void CheckWaitCode(unsigned long code, const std::vector<std::wstring>& targets_left, RunOutcome& out) {
  if (code == kWaitAllRemoved && !targets_left.empty()) {
    out.violations.push_back({"-wait: 0 while targets remain", Join(targets_left)});
  }
  if (code == kWaitUserExit) out.violations.push_back({"-wait: 1602 without a No", ""});
}

void CheckUninstallerRun(const UninstallerCase& c, const ClientInstallation& installation,
                         const kivo_test::RunResult& run, RunOutcome& out) {
  auto violate = [&](const char* kind, const std::string& detail) { out.violations.push_back({kind, detail}); };
  if (run.timed_out) violate("hang", "stopped after " + std::to_string(kUninstallerTimeoutMs / 1000) + " s");
  for (size_t i = 0; i < run.exits.size(); ++i) {
    const bool documented = Waits(c) ? Listed(kWaitExits, run.exits[i]) : Listed(kUninstallerExits, run.exits[i]);
    if (!run.timed_out && !documented) {
      violate("crash or undocumented exit code", "instance " + std::to_string(i) + ": " + Hex(run.exits[i]));
    }
  }
  const std::vector<std::wstring> present = installation.Present();
  const std::vector<std::wstring> survivors = installation.Survivors();
  const std::vector<std::wstring> foreign_gone = Without(survivors, present);
  if (!foreign_gone.empty()) violate("another program's item removed", Join(foreign_gone));
  const std::vector<std::wstring> targets = Without(installation.Everything(), survivors);
  const std::vector<std::wstring> targets_left = Within(targets, present);
  bool success_shown = false, injected_success_shown = false;
  for (const auto& dialog : run.dialogs) {
    if (dialog.text != kivo_test::kAllFoundText) continue;
    success_shown = true;
    if (dialog.process_id == run.process_id) injected_success_shown = true;
  }
  if (success_shown && !targets_left.empty()) violate("successful shown while targets remain", Join(targets_left));
  if (Silent(c) && !c.client_running && !run.dialogs.empty()) {
    violate("a box in a silent run", Utf16ToUtf8(run.dialogs.front().text));
  }
  if (run.timed_out) return;
  if (run.exit_code == kExitFailed && injected_success_shown) violate("exit 2 after success was shown", "");
  if (Waits(c)) {
    CheckWaitCode(run.exit_code, targets_left, out);
  } else if (c.from_install_folder) {
    // A quick copy may end before the driver has seen it; what it removed
    // shows it ran.  A copy stopped before its first instruction (its image
    // could not be checked, or it could not be resumed) ends with 2 and
    // changes nothing: it never ran.
    const bool copy_ran = run.instances > 1 && run.copy_exit != kExitFailed;
    const bool copy_started = copy_ran || targets_left.size() < targets.size();
    if (run.exit_code == kExitCopyStarted && !copy_started) violate("exit 0 with nothing started", "");
    if (run.exit_code == kExitFailed && copy_started) violate("exit 2 after the copy was started", "");
  }
}

RunOutcome RunUninstallerCase(const UninstallerCase& c, const std::wstring& injector) {
  RunOutcome out;
  ClientInstallation installation;
  if (!installation.ready()) {
    out.harness_error = Utf16ToUtf8(installation.error());
    return out;
  }
  if (c.client_running && installation.StartClient(installation.install_dir()) == nullptr) {
    out.harness_error = "the fake client did not start";
    return out;
  }
  const std::wstring folder = c.from_install_folder ? installation.install_dir() : installation.bin_dir();
  std::wstring args = c.args;
  if (c.log_file) args += L" -log=\"" + kivo_test::TempFolder() + kivo_test::ScratchName(L"fault log") + L".log\"";
  kivo_test::RunOptions options{installation.PlaceUninstaller(folder), args, folder};
  options.preload_dll = injector;
  options.timeout_ms = kUninstallerTimeoutMs;
  const kivo_test::RunResult run = kivo_test::RunUninstaller(options);
  if (!run.started) {
    out.harness_error = "the uninstaller did not start with the injector";
    return out;
  }
  out.ended = !run.timed_out;
  out.exit_code = run.exit_code;
  out.exits.assign(run.exits.begin(), run.exits.end());
  for (const auto& dialog : run.dialogs) out.boxes.push_back(Utf16ToUtf8(dialog.text));
  out.log = run.log;
  CheckUninstallerRun(c, installation, run, out);
  return out;
}

// The client's settings name the install folder (its name not ASCII),
// which holds the restarter and a fake client that records its starts; it
// is started from another folder that holds another program called
// kivo.exe, with the id of a process that ends a second later.
RunOutcome RunRestarterCase(const std::wstring& injector) {
  RunOutcome out;
  const kivo_test::RestarterInstallation installation(L"Kivo \x041A\x043B\x0438\x0435\x043D\x0442");
  const std::wstring restarter = installation.PlaceRestarter(installation.install_dir());
  if (!installation.ready() || restarter.empty() || !kivo_test::InstallFakeClient(installation.start_dir())) {
    out.harness_error = "the install folder could not be made";
    return out;
  }
  const kivo_test::ChildProcess crashed = kivo_test::StartCrashedClient(kCrashedClientLifeMs);
  if (!crashed) {
    out.harness_error = "the crashed client's stand-in did not start: " + crashed.error();
    return out;
  }

  const kivo_test::OutputFile output;
  kivo_test::ChildProcess child = kivo_test::ChildProcess::Start(
      restarter, L"-crashedpid " + std::to_wstring(crashed.pid()) + L" -x",
      {installation.start_dir(), output.handle(), nullptr, injector});
  if (!child) {
    out.harness_error = "the restarter did not start with the injector: " + child.error();
    return out;
  }
  const std::optional<DWORD> code = child.Wait(kRestarterTimeoutMs);
  out.ended = code.has_value();
  out.exit_code = code.value_or(STILL_ACTIVE);
  out.exits = {out.exit_code};
  kivo_test::WaitUntilNoProcess(installation.client(), kClientEndMs);
  kivo_test::WaitUntilNoProcess(installation.start_dir() + L"\\kivo.exe", kClientEndMs);
  out.log = output.Read();

  auto violate = [&](const char* kind, const std::string& detail) { out.violations.push_back({kind, detail}); };
  if (!out.ended) violate("hang", "stopped after " + std::to_string(kRestarterTimeoutMs / 1000) + " s");
  if (out.ended && out.exit_code != kRestarterExit) violate("crash or undocumented exit code", Hex(out.exit_code));
  const size_t starts = kivo_test::ReadClientStarts(installation.install_dir()).size();
  if (starts > 1) violate("more than one client started", std::to_string(starts) + " starts");
  if (!kivo_test::ReadClientStarts(installation.start_dir()).empty()) {
    violate("another kivo.exe started", "the one where the restarter was started");
  }
  return out;
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = [] {
    std::vector<Scenario> all;
    for (const auto& c : kUninstallerCases) all.push_back({c.name, "kivoUninstall", c.description});
    all.push_back({kRestarterName, "kivoRestarter", kRestarterDescription});
    return all;
  }();
  return scenarios;
}

RunOutcome RunScenario(const std::string& scenario, const std::wstring& injector) {
  if (scenario == kRestarterName) return RunRestarterCase(injector);
  for (const auto& c : kUninstallerCases) {
    if (scenario == c.name) return RunUninstallerCase(c, injector);
  }
  RunOutcome out;
  out.harness_error = "no scenario " + scenario;
  return out;
}

}  // namespace kivo_faults
