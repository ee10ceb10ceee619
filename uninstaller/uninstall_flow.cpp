#include "uninstaller/uninstall_flow.h"

#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "support/client/client.h"
#include "support/client/folders.h"
#include "support/client/settings.h"
#include "support/fs/file_util.h"
#include "support/log/log.h"
#include "support/log/log_file.h"
#include "support/process/kill_process.h"
#include "support/text/argument_string.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"
#include "uninstaller/log_file_option.h"
#include "uninstaller/log_option.h"
#include "uninstaller/outcome_channel.h"
#include "uninstaller/relocation.h"
#include "uninstaller/removal/client_removal.h"
#include "uninstaller/removal/removal_record.h"
#include "uninstaller/removal/removal_sink.h"
#include "uninstaller/run_guard.h"
#include "uninstaller/survey_url.h"

#include <shellapi.h>

namespace kivo {
namespace {

constexpr char kCaption[] = "Kivo uninstall";
constexpr char kClientRunningText[] = "Kivo is currently running. Continue with uninstall?";
constexpr char kConfirmText[] = "Are you sure you want to uninstall Kivo?";
constexpr char kAllFoundText[] = "Kivo uninstall successful.";
constexpr char kNotAllFoundText[] =
    "Kivo uninstall could not locate all original files, folders or shortcuts. Please delete them manually.";

constexpr UINT kQuestionStyle = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
static_assert(kQuestionStyle == 308,  // NOLINT(readability-magic-numbers): the style number that users and tests read
              "Yes and No, with No as the default button");
constexpr UINT kResultStyle = MB_OK;

constexpr wchar_t kOpenVerb[] = L"open";
constexpr size_t kSchemeLetterAt = 4;
constexpr wchar_t kHttpClass[] = L"http";
constexpr wchar_t kHttpsClass[] = L"https";
constexpr size_t kSurveyUrlSize = 512;

bool UserSaysYes(const char* question) {
  return ::MessageBoxA(nullptr, question, kCaption, kQuestionStyle) == IDYES;
}

// The options are looked for outside the -log= value, which is a path.
bool HasOption(const char* arguments, const char* option) {
  return arguments != nullptr && std::strstr(WithoutLogValue(arguments).c_str(), option) != nullptr;
}

// True when the client runs: its mutex exists already, or cannot be made.
bool ClientIsRunning() {
  ::SetLastError(ERROR_SUCCESS);
  HANDLE mutex = ::CreateMutexA(nullptr, TRUE, kClientMutexName);
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    ktl::unique_handle close(mutex);
    return true;
  }
  // A new mutex is held, and owned, until the process ends: a client
  // started during the removal finds it and takes itself for a second
  // instance.
  return mutex == nullptr;
}

// The client's module path has one backslash before its name; an install
// folder written with a trailing backslash ("C:\Kivo\") would otherwise
// give a path with two, which matches no running client.
void StopClient() {
  std::string folder = kivoGetInstallDir();
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  ktl::kill_process(Utf8ToUtf16(folder) + kClientExeLeafW);
}

struct SurveyPage {
  std::array<char, kSurveyUrlSize> url{};
  std::string address;  // what opens: the url as a plain ASCII web address
  bool open = false;
};

// Read before the registry cleanup, which removes the client's settings.
SurveyPage ReadSurveyPage() {
  SurveyPage page;
  const FittingSetting setting =
      GetClientSettingThatFits(kUninstallSurveyUrlValue, page.url.data(), page.url.size());
  if (setting.too_long) {
    LogPrintf("Uninstall survey URL ignored, it does not fit: %s", setting.too_long->c_str());
    return page;
  }
  if (page.url[0] == '\0') return page;
  std::optional<std::string> address = PlainWebAddress(page.url.data());
  if (!address) {
    LogPrintf("Uninstall survey URL ignored, it is not a web page address: %s", page.url.data());
    return page;
  }
  // Encoded, an address can take three times the setting's room.  Wine's
  // shell builds the browser's command line, the address in its command,
  // in 1024 UTF-16 units on its stack and overruns them with a longer one;
  // held to the setting's size, the address leaves half to the command.
  if (address->size() >= kSurveyUrlSize) {
    LogPrintf("Uninstall survey URL ignored, it does not fit: %s", address->c_str());
    return page;
  }
  page.address = std::move(*address);
  page.open = true;
  return page;
}

// The address goes to the handler of its scheme's class, and never to the
// shell as a file name: given one, the shell looks for a file of that name
// first, in the working folder too, and runs what it finds (under Wine ':'
// is a plain character, so a program planted as "https:\host\page" in the
// temporary folder ran).  The working folder, the handler's current one, is
// the system folder, which no program of the user can write: a browser
// that loads a DLL or opens a file by a bare name finds none planted there.
// The temporary folder the caller hands in is not used.  The address is
// ASCII.
void OpenSurveyPage(const SurveyPage& page, const char* /*temp_dir*/) {
  wchar_t system_folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    LogPrintf("Uninstall survey page not opened, the system folder is not known: __syserror__");
    return;
  }
  const std::wstring url = Utf8ToUtf16(page.address.c_str(), -1);
  // PlainWebAddress gives "http://" or "https://" only, in any letter case:
  // the fifth letter tells them apart.
  const char fifth = page.address.size() > kSchemeLetterAt ? page.address[kSchemeLetterAt] : '\0';
  const bool secure = fifth == 's' || fifth == 'S';
  SHELLEXECUTEINFOW open = {};
  open.cbSize = sizeof(open);
  // No error box, as ShellExecuteW has none; and the shell's work is done
  // before the call returns, since the run ends soon after.
  open.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  open.lpVerb = kOpenVerb;
  open.lpFile = url.c_str();
  open.lpDirectory = system_folder;
  open.lpClass = secure ? kHttpsClass : kHttpClass;
  open.nShow = SW_SHOWDEFAULT;
  ::ShellExecuteExW(&open);
}

// No time limit of its own: the copy may be showing a box that waits for
// the user.  What the uninstall came to is what the copy reports; a copy
// that ends without a report (killed from outside, say, which under Wine
// gives its waiter 0) or whose end cannot be learnt counts as an error.
int WaitForCopy(StartedCopy* copy) {
  if (::WaitForSingleObject(copy->process.get(), INFINITE) != WAIT_OBJECT_0) {
    LogPrintf("The temporary copy could not be waited for: __syserror__");
    return kExitFailed;
  }
  SettleOwnFile(&copy->own_file);
  if (const std::optional<int> reported = copy->channel->Report()) return *reported;
  DWORD code = 0;
  if (::GetExitCodeProcess(copy->process.get(), &code) == FALSE) {
    LogPrintf("the copy ended before it reported its outcome, its exit code could not be read: __syserror__");
  } else {
    LogPrintf("the copy ended before it reported its outcome, exit code %d", static_cast<int>(code));
  }
  return kExitFailed;
}

// The relocated run: the copy does the work.  Without -wait this instance
// ends once the copy runs (or, when the copy's job could not let it go,
// once the copy has ended, since the copy ends with it).
int RunCopy(const std::string& own_path, const char* temp_dir, bool wait) {
  CopyStart start;
  start.arguments = WideArgumentString();
  start.wait = wait;
  StartedCopy copy = StartTemporaryCopy(own_path, temp_dir, start);
  if (!copy) return kExitFailed;
  if (wait) return WaitForCopy(&copy);
  if (copy.job) ::WaitForSingleObject(copy.process.get(), INFINITE);
  return kExitCopyStarted;
}

bool StartersFileIsThere() {
  const std::wstring& starter_file = StarterFileLeftInPlace();
  return !starter_file.empty() && ::GetFileAttributesW(starter_file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A copy whose starter could not move its own file out of the install
// folder finds that file there after the removals.  It waits for the
// restart like the copy's own file, so it counts as removed, as does what
// holds nothing else: each target left is one of the folders on its way.
bool OnlyTheStartersFileIsLeft(const RemovalRecords& records) {
  const std::string starter_file = Utf16ToUtf8(StarterFileLeftInPlace().c_str(), -1);
  if (starter_file.empty()) return false;
  bool left_any = false;
  for (const TargetRecord& record : records) {
    if (record.outcome != RemovalOutcome::kLeft) continue;
    if (!HoldsNothingBut(Utf8ToUtf16(record.name), StarterFileLeftInPlace())) return false;
    left_any = true;
  }
  if (left_any) {
    LogPrintf("Left for the deletion at the next restart: [%s], the uninstaller's own file", starter_file.c_str());
  }
  return left_any;
}

void ScheduleOwnFileDeletion() {
  wchar_t own_path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  // A cut path could name another file; the start of the run has already
  // stopped on such a path, so this is only a second line of defence.
  if (length == 0 || length >= MAX_PATH) return;
  ::MoveFileExW(own_path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// Once the result has been shown, an error no longer stops the run with
// exit code 2, which would say that no success was shown: the survey page
// and the deletion of the own file are what is left, and an error there
// only means that the file is still there.
int EndAfterTheResult(const SurveyPage& survey, const char* temp_dir) noexcept {
  try {
    if (survey.open) OpenSurveyPage(survey, temp_dir);
    ScheduleOwnFileDeletion();
    const std::string own_file = kivoGetThisFilename();
    return Utf8DeleteFile(own_file.c_str()) == 0 ? kExitOwnFileDeleted : kExitOwnFileKept;
  } catch (const std::exception& error) {
    LogPrintf("Own file not deleted: %s", error.what());
  } catch (...) {
    LogPrintf("Own file not deleted.");
  }
  return kExitOwnFileKept;
}

// This run's start-up made the client's data folder again where the other
// run had just removed it, which that run cannot see: taken back, empty.
int EndMeetingAnotherRun(bool wait) {
  RemoveFoldersItMade();
  return wait ? kWaitExitAlreadyRunning : kExitAlreadyRunning;
}

// Holds the user's uninstall for this instance in `own_run`; the code the
// run ends with when it may not go on.  A starter that waits stays for the
// whole uninstall, and its own file may leave the install folder for the
// copy's: it holds the user's run from its start, so that a second start of
// the same file meets that run, not a file that has moved away, and its copy
// shares the hold.
std::optional<int> HoldTheRun(const ProcessUser& user, bool relocate, bool wait, ktl::unique_handle* own_run) {
  if (!relocate) TakeOutcomeChannel();
  const RunHolder holder = !relocate && StarterWaits() ? RunHolder::kStarter : RunHolder::kNone;
  bool another_runs = false;
  *own_run = TakeUninstallMutex(user, holder, &another_runs);
  if (another_runs) return EndMeetingAnotherRun(wait);
  if (!*own_run) return kExitFailed;
  return std::nullopt;
}

// Nothing when the run goes on; the code of a declined run when the user
// does not say Yes.
std::optional<int> DeclinedByTheUser(bool confirm, bool stop_client, bool wait) {
  const int declined = wait ? kWaitExitCancelled : kExitDeclined;
  if (ClientIsRunning()) {
    if (stop_client) {
      LogPrintf("Kivo is running; %s stops it without asking.", kStopClientOption);
    } else if (!UserSaysYes(kClientRunningText)) {
      return declined;
    }
    StopClient();
  } else if (confirm && !UserSaysYes(kConfirmText)) {
    return declined;
  }
  return std::nullopt;
}

}  // namespace

bool HasNoConfirmOption(const char* arguments) { return HasOption(arguments, kNoConfirmOption); }

bool HasWaitOption(const char* arguments) { return HasOption(arguments, kWaitOption); }

bool HasStopClientOption(const char* arguments) { return HasOption(arguments, kStopClientOption); }

int RunUninstall(const char* arguments) {
  StartLogFile(WideArgumentString());
  const bool confirm = !HasNoConfirmOption(arguments);
  const bool wait = HasWaitOption(arguments);
  const bool stop_client = HasStopClientOption(arguments);
  // Before the relocation too: run as the system account, no instance
  // makes a copy in that account's temporary folder either.
  const std::optional<ProcessUser> user = UserToRunAs();
  if (!user) return kExitFailed;
  const std::string own_path = kivoGetThisFilename();
  const char* temp_dir = kivoGetTempDir();

  const bool relocate = MustRelocate(own_path, kivoGetInstallDir(), temp_dir);
  if (relocate && !wait) {
    // Its copy would meet the other run too, after this instance's start-up
    // made the client's data folder again.
    if (AnotherRunHolds(*user)) return EndMeetingAnotherRun(wait);
    return RunCopy(own_path, temp_dir, wait);
  }
  ktl::unique_handle own_run;
  if (const std::optional<int> end = HoldTheRun(*user, relocate, wait, &own_run)) return *end;
  if (relocate) return RunCopy(own_path, temp_dir, wait);
  if (const std::optional<int> end = DeclinedByTheUser(confirm, stop_client, wait)) return *end;

  const SurveyPage survey = ReadSurveyPage();
  // Recorded only for the log file, and for a starter's own file left in the
  // install folder, to tell what is left beside it: without either the run
  // makes no call it did not make before.
  RemovalRecorder recorder;
  NoRecords no_records;
  RemovalSink& sink = LogFileIsOpen() || StartersFileIsThere() ? static_cast<RemovalSink&>(recorder) : no_records;
  const bool all_found = RemoveTheClient(&sink) || OnlyTheStartersFileIsLeft(recorder.records());

  const char* const result = all_found ? kAllFoundText : kNotAllFoundText;
  if (confirm) ::MessageBoxA(nullptr, result, kCaption, kResultStyle);
  sink.RemovalDone(result, confirm);
  const int end = EndAfterTheResult(survey, temp_dir);
  if (wait) return all_found ? kWaitExitRemoved : kWaitExitNotAllRemoved;
  return end;
}

}  // namespace kivo
