#include "reliability/uninstall_run.h"

#include <map>

#include "support/client.h"
#include "support/unique_handle.h"
#include "test_util.h"

#include <tlhelp32.h>

namespace kivo_reliability {
namespace {

constexpr wchar_t kMessageBoxClass[] = L"#32770";
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr DWORD kPollMs = 20;
constexpr DWORD kStandInSetupMs = 20000;
// A copy that starts a copy of itself, and so on, would never end.
constexpr int kMaxInstances = 4;
constexpr wchar_t kSessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenamesValue[] = L"PendingFileRenameOperations";

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  ::GetWindowTextW(window, text, 1024);
  return text;
}

struct BoxSearch {
  const std::map<DWORD, HANDLE>* watched;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  wchar_t class_name[64] = {};
  ::GetClassNameW(window, class_name, 64);
  if (wcscmp(class_name, kMessageBoxClass) != 0 || !::IsWindowVisible(window)) return TRUE;
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  if (search->watched->count(process_id)) search->found.push_back(window);
  return TRUE;
}

int AnswerFor(const Dialog& dialog, int answer_questions) {
  if (dialog.caption == kCaption &&
      (dialog.text == kClientRunningText || dialog.text == kConfirmText)) {
    return answer_questions;
  }
  return IDOK;
}

void Press(HWND box, int id) {
  HWND button = ::GetDlgItem(box, id);
  if (button == nullptr) {
    id = IDCANCEL;
    button = ::GetDlgItem(box, id);
  }
  if (button == nullptr) {
    ::PostMessageW(box, WM_CLOSE, 0, 0);
    return;
  }
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void AnswerBoxes(const std::map<DWORD, HANDLE>& watched, int answer_questions, std::vector<HWND>& answered,
                 UninstallRun& run) {
  BoxSearch search{&watched, {}};
  ::EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  for (HWND box : search.found) {
    bool seen = false;
    for (HWND old : answered) seen = seen || old == box;
    // A box already answered may take a moment to go; a new box may reuse
    // its handle only after it went.
    if (seen) continue;
    Dialog dialog;
    ::GetWindowThreadProcessId(box, &dialog.process_id);
    dialog.caption = WindowText(box);
    if (HWND text = ::GetDlgItem(box, kMessageBoxTextId)) dialog.text = WindowText(text);
    dialog.answer = AnswerFor(dialog, answer_questions);
    run.dialogs.push_back(dialog);
    answered.push_back(box);
    Press(box, dialog.answer);
  }
  // Forget boxes that are gone, so that their handles may come back.
  std::vector<HWND> still;
  for (HWND box : answered) {
    if (::IsWindow(box) && ::IsWindowVisible(box)) still.push_back(box);
  }
  answered.swap(still);
}

void AddChildren(std::map<DWORD, HANDLE>& watched, std::vector<DWORD>& order) {
  const ktl::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (watched.count(entry.th32ProcessID) || !watched.count(entry.th32ParentProcessID)) continue;
    if (_wcsicmp(entry.szExeFile, L"kivoUninstall.exe") != 0) continue;
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                                   entry.th32ProcessID);
    if (process == nullptr) continue;
    watched[entry.th32ProcessID] = process;
    order.push_back(entry.th32ProcessID);
  }
}

bool AllEnded(const std::map<DWORD, HANDLE>& watched) {
  for (const auto& [id, process] : watched) {
    if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return false;
  }
  return true;
}

}  // namespace

std::string UninstallRun::DescribeDialogs() const {
  std::string text;
  for (const auto& d : dialogs) {
    text += "  [" + std::to_string(d.process_id) + "] " + kivo_test::WideToUtf8(d.caption) + ": " +
            kivo_test::WideToUtf8(d.text) + " -> " + std::to_string(d.answer) + "\n";
  }
  return text.empty() ? "  (no message box)\n" : text;
}

std::vector<std::wstring> UninstallRun::Texts() const {
  std::vector<std::wstring> texts;
  for (const auto& d : dialogs) texts.push_back(d.text);
  return texts;
}

UninstallRun RunUninstaller(const std::wstring& exe, const std::wstring& arguments, const std::wstring& cwd,
                            int answer, DWORD timeout_ms) {
  UninstallRun run;
  const kivo_test::ScopedTempDir out_dir(L"run");
  const std::wstring out_path = out_dir.path() + L"\\out.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring line = L"\"" + exe + L"\"";
  if (!arguments.empty()) line += L" " + arguments;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  const BOOL ok = ::CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                   cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  ::CloseHandle(out);
  if (!ok) return run;
  run.started = true;
  ::CloseHandle(pi.hThread);

  std::map<DWORD, HANDLE> watched{{pi.dwProcessId, pi.hProcess}};
  std::vector<DWORD> order{pi.dwProcessId};
  std::vector<HWND> answered;
  const DWORD start = ::GetTickCount();
  for (;;) {
    AnswerBoxes(watched, answer, answered, run);
    AddChildren(watched, order);
    if (AllEnded(watched)) {
      // A copy is started before its parent ends: one more look finds it.
      const size_t known = watched.size();
      AddChildren(watched, order);
      if (watched.size() == known) break;
    }
    if (::GetTickCount() - start > timeout_ms || static_cast<int>(watched.size()) > kMaxInstances) {
      run.timed_out = true;
      break;
    }
    ::Sleep(kPollMs);
  }
  run.instances = static_cast<int>(watched.size());
  for (const auto& [id, process] : watched) {
    if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process, 259);
      ::WaitForSingleObject(process, 5000);
    }
  }
  ::GetExitCodeProcess(watched[order[0]], &run.first_exit);
  if (order.size() > 1) ::GetExitCodeProcess(watched[order[1]], &run.copy_exit);
  for (const auto& [id, process] : watched) ::CloseHandle(process);
  run.log = kivo_test::ReadFileBytes(out_path);
  return run;
}

StandIn::StandIn(const std::wstring& exe, const std::wstring& options, const std::wstring& cwd) {
  static LONG counter = 0;
  const std::wstring event_name = L"kivo_stand_in_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(::InterlockedIncrement(&counter));
  const ktl::unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  std::wstring args = options.empty() ? L"" : options + L" ";
  args += L"--ready " + event_name;
  process_ = kivo_test::StartProcess(exe, args, cwd, &id_);
  if (process_ == nullptr) return;
  HANDLE waits[] = {ready.get(), process_};
  if (::WaitForMultipleObjects(2, waits, FALSE, kStandInSetupMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process_, 1);
    ::CloseHandle(process_);
    process_ = nullptr;
  }
}

StandIn::~StandIn() {
  if (process_ == nullptr) return;
  if (Running()) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, 5000);
  }
  ::CloseHandle(process_);
}

bool StandIn::Running() const { return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

bool ClientMutexExists() {
  HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, kivo::kClientMutexName);
  if (mutex == nullptr) return false;
  ::CloseHandle(mutex);
  return true;
}

std::wstring PendingRenames() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  const ktl::unique_hkey owner(key);
  DWORD size = 0;
  if (::RegQueryValueExW(key, kPendingRenamesValue, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
  std::wstring data(size / sizeof(wchar_t), L'\0');
  if (::RegQueryValueExW(key, kPendingRenamesValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&data[0]), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  data.resize(size / sizeof(wchar_t));
  return data;
}

void RestorePendingRenames(const std::wstring& data) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  const ktl::unique_hkey owner(key);
  if (data.empty()) {
    ::RegDeleteValueW(key, kPendingRenamesValue);
    return;
  }
  ::RegSetValueExW(key, kPendingRenamesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

}  // namespace kivo_reliability
