#include "uninstaller/uninstall_flow.h"

#include <array>
#include <cstring>
#include <exception>
#include <string>

#include "support/client.h"
#include "support/file_util.h"
#include "support/folders.h"
#include "support/kill_process.h"
#include "support/log.h"
#include "support/platform_text.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/unique_handle.h"
#include "support/windows_path.h"
#include "support/win.h"
#include "uninstaller/registry_cleanup.h"
#include "uninstaller/shell_cleanup.h"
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
static_assert(kQuestionStyle == 308, "Yes and No, with No as the default button");
constexpr UINT kResultStyle = MB_OK;

constexpr wchar_t kOpenVerb[] = L"open";
// Far above the program's size (about 1 MB): a bigger file at the copy's
// path is not ours, and is not read into memory.
constexpr LONGLONG kMaxProgramFileSize = 64LL * 1024 * 1024;
constexpr size_t kSurveyUrlSize = 512;

bool UserSaysYes(const char* question) {
  return ::MessageBoxA(nullptr, question, kCaption, kQuestionStyle) == IDYES;
}

// The whole file, read through `file` from its start.
bool ReadWholeFile(HANDLE file, std::string* bytes) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file, &size)) return false;
  if (size.QuadPart > kMaxProgramFileSize) {
    ::SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(bytes->size() - done);
    if (!::ReadFile(file, &(*bytes)[done], wanted, &read, nullptr)) return false;
    if (read == 0) break;
    done += read;
  }
  bytes->resize(done);
  return true;
}

ktl::unique_hfile OpenForReading(const std::string& path, DWORD share) {
  const std::wstring wide = Utf8ToUtf16(path);
  return ktl::unique_hfile(
      ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Starts the copy only when it holds exactly this program.  A file there
// that cannot be overwritten (someone's program, running or read-only, an
// older copy still running) would otherwise be started in its place, with
// the user's arguments.  The copy stays open, and so unchangeable, until
// the start has opened it.
bool StartTemporaryCopy(const std::string& own_path, const std::string& copy_path, const char* arguments,
                        const char* temp_dir) {
  if (!Utf8CopyFile(own_path.c_str(), copy_path.c_str())) {
    LogPrintf("Temporary copy not started, the program could not be copied to [%s]: __syserror__",
              copy_path.c_str());
    return false;
  }
  ktl::unique_hfile held;
  switch (HoldCopy(own_path, copy_path, &held)) {
    case CopyCheck::kSameBytes:
      break;
    case CopyCheck::kUnreadable:
      LogPrintf("Temporary copy not started, [%s] could not be checked: __syserror__", copy_path.c_str());
      return false;
    case CopyCheck::kOtherBytes:
      LogPrintf("Temporary copy not started, [%s] does not hold this program.", copy_path.c_str());
      return false;
  }
  const std::wstring file = Utf8ToUtf16(copy_path);
  const std::wstring parameters = SystemCodePageToUtf16(arguments);
  const std::wstring directory = Utf8ToUtf16(temp_dir, -1);
  ::ShellExecuteW(nullptr, nullptr, file.c_str(), parameters.c_str(), directory.c_str(), SW_SHOW);
  return true;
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
  if (!IsWebPageUrl(page.url.data())) {
    LogPrintf("Uninstall survey URL ignored, it is not a web page address: %s", page.url.data());
    return page;
  }
  page.open = true;
  return page;
}

// True when every registration of the client is gone afterwards, or was
// never there.  The removals' own results cannot say so: a key that was
// never there fails them, and a group stops at its first failure.
bool RemoveRegistryEntries() {
  // The application folder is built from the user settings root, which
  // comes from the settings key removed here: a root that start-up could
  // not resolve is resolved now, while the key is still there.
  kivoGetUserSettingsPath();
  DeleteRegValue();
  DeleteFileTypeKeys();
  DeleteRegKey(HKEY_CURRENT_USER, kClientKeyPath, false);
  DeleteRegKey(HKEY_CURRENT_USER, kClientTopKeyPath, true);
  DeleteRegKey(HKEY_CURRENT_USER, kUninstallEntryKeyPath, false);
  DeleteDetectionPluginKeys();
  return ClientRegistrationsGone();
}

// The application folder is the user settings root with "\KivoInstall"
// joined in a 260-byte buffer.  A root too long for that gives a cut name,
// or the root itself: a folder of the user's, never to be deleted.
bool IsWholeApplicationDir(const char* application_dir) {
  return std::string(kivoGetUserSettingsPath()) + kApplicationDirLeaf == application_dir;
}

// True when every special folder and the application folder were located
// and nothing that was there is left behind, the client's files included.
bool RemoveFilesAndFolders() {
  const bool special_folders_clean = DeleteSpecialFolderTargets();
  // Asked only now: the application folder is built from the user settings
  // root cached at start-up, and may be created here.
  const char* application_dir = kivoGetApplicationDir();
  if (application_dir == nullptr) {
    // Its place is unknown (a root on a drive that is not there, a failed
    // call on the way): the client's files may well still be there.
    LogPrintf("Application directory could not be located, it is not deleted.");
    return false;
  }
  if (!IsWholeApplicationDir(application_dir)) {
    LogPrintf("Application directory path was cut, it is not deleted: [%s]", application_dir);
    return false;
  }
  const bool client_files_gone = DeleteClientFiles(application_dir);
  return special_folders_clean && client_files_gone;
}

// Address and folder are UTF-8: the ANSI call would read them in the
// system code page and hand the browser a garbled international address,
// and a temporary folder with such characters would not be found.
void OpenSurveyPage(const SurveyPage& page, const char* temp_dir) {
  const std::wstring url = Utf8ToUtf16(page.url.data(), -1);
  const std::wstring directory = Utf8ToUtf16(temp_dir, -1);
  ::ShellExecuteW(nullptr, kOpenVerb, url.c_str(), nullptr, directory.c_str(), SW_SHOWDEFAULT);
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

}  // namespace

bool HasNoConfirmOption(const char* arguments) {
  return arguments != nullptr && std::strstr(arguments, kNoConfirmOption) != nullptr;
}

CopyCheck HoldCopy(const std::string& own_path, const std::string& copy_path, ktl::unique_hfile* held) {
  *held = OpenForReading(copy_path, FILE_SHARE_READ);
  if (!*held) return CopyCheck::kUnreadable;
  const ktl::unique_hfile own =
      OpenForReading(own_path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!own) return CopyCheck::kUnreadable;
  std::string copy_bytes, own_bytes;
  if (!ReadWholeFile(own.get(), &own_bytes) || !ReadWholeFile(held->get(), &copy_bytes)) {
    return CopyCheck::kUnreadable;
  }
  return copy_bytes == own_bytes ? CopyCheck::kSameBytes : CopyCheck::kOtherBytes;
}

bool ShouldRelocate(const std::string& own_path, const std::string& install_dir,
                    const std::string& copy_path) {
  if (install_dir.empty()) return false;
  if (own_path.find(install_dir) == std::string::npos) return false;
  return !SameWindowsPath(own_path, copy_path);
}

int RunUninstall(const char* arguments) {
  const bool confirm = !HasNoConfirmOption(arguments);
  const std::string own_path = kivoGetThisFilename();
  const char* temp_dir = kivoGetTempDir();

  const std::string copy_path = std::string(temp_dir) + kTemporaryCopyLeaf;
  if (ShouldRelocate(own_path, kivoGetInstallDir(), copy_path)) {
    return StartTemporaryCopy(own_path, copy_path, arguments, temp_dir) ? kExitCopyStarted : kExitFailed;
  }

  if (ClientIsRunning()) {
    if (!UserSaysYes(kClientRunningText)) return kExitDeclined;
    StopClient();
  } else if (confirm && !UserSaysYes(kConfirmText)) {
    return kExitDeclined;
  }

  const SurveyPage survey = ReadSurveyPage();
  const bool registry_gone = RemoveRegistryEntries();
  const bool all_found = RemoveFilesAndFolders() && registry_gone;

  if (confirm) ::MessageBoxA(nullptr, all_found ? kAllFoundText : kNotAllFoundText, kCaption, kResultStyle);
  return EndAfterTheResult(survey, temp_dir);
}

}  // namespace kivo
