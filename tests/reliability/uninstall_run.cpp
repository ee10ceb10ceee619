#include "reliability/uninstall_run.h"

#include <map>

#include "helpers/dialog_driver.h"
#include "reliability/snapshot.h"

#include "support/client.h"
#include "support/unique_handle.h"
#include "test_util.h"


namespace kivo_reliability {
namespace {

constexpr DWORD kPollMs = 20;
constexpr DWORD kStandInSetupMs = 20000;
// A copy that starts a copy of itself, and so on, would never end.
constexpr int kMaxInstances = 4;
constexpr wchar_t kSessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenamesValue[] = L"PendingFileRenameOperations";

struct BoxSearch {
  const std::map<DWORD, HANDLE>* watched;
  std::vector<HWND> found;
};

// Returns TRUE even for windows it skips, since FALSE would end the enumeration. Boxes are only
// gathered here and are answered after EnumWindows has finished.
BOOL CALLBACK CollectBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  if (kivo_test::ClassName(window) != kivo_test::kMessageBoxClass || !::IsWindowVisible(window)) return TRUE;
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  if (search->watched->count(process_id)) search->found.push_back(window);
  return TRUE;
}

// Only an exact match of caption and text counts as a question. A box with kCaption and
// kAllFoundText therefore falls through and gets IDOK, even when answer_questions is IDNO.
int AnswerFor(const kivo_test::Dialog& box, int answer_questions) {
  if (box.caption == kCaption && (box.text == kClientRunningText || box.text == kConfirmText)) {
    return answer_questions;
  }
  // The result's OK; a box of another kind, such as the runtime's abort
  // message, is closed the way it can be.
  if (box.Button(IDOK) != nullptr) return IDOK;
  if (box.Button(IDCANCEL) != nullptr) return IDCANCEL;
  return box.DefaultId();
}

// Answers each box of a watched process and waits until it is gone.
void AnswerBoxes(const std::map<DWORD, HANDLE>& watched, int answer_questions, UninstallRun& run) {
  BoxSearch search{&watched, {}};
  ::EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.found) {
    const kivo_test::Dialog box = kivo_test::ReadMessageBox(window);
    Dialog dialog;
    dialog.process_id = box.process_id;
    dialog.caption = box.caption;
    dialog.text = box.text;
    dialog.answer = AnswerFor(box, answer_questions);
    // Recorded before the answer is sent, so a box that cannot be answered still appears in
    // DescribeDialogs.
    run.dialogs.push_back(dialog);
    // WM_CLOSE is only posted, without waiting; a box still open at the next poll is read and
    // recorded again.
    if (!kivo_test::AnswerMessageBox(window, dialog.answer)) ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
}

// Needs the launched processes in `watched` already, as children are recognised by their parent's
// id. An id goes into the map and the list together, so both hold the same processes. Because the
// map grows during the walk, a copy's own copy can be found in the same pass if it is listed
// later, otherwise in the next one.
void AddChildren(std::map<DWORD, HANDLE>& watched, std::vector<DWORD>& order) {
  const ktl::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (watched.count(entry.th32ProcessID) || !watched.count(entry.th32ParentProcessID)) continue;
    if (_wcsicmp(entry.szExeFile, L"kivoUninstall.exe") != 0) continue;
    // SYNCHRONIZE is for the waits, PROCESS_QUERY_INFORMATION for the exit code and
    // PROCESS_TERMINATE for stopping it at the end.
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                                   entry.th32ProcessID);
    if (process == nullptr) continue;
    watched[entry.th32ProcessID] = process;
    order.push_back(entry.th32ProcessID);
  }
}

// The test's environment with `changes` applied, as a block for
// CreateProcessW.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& changes) {
  // NameLess makes a change to "Path" replace an inherited "PATH" instead of adding a second
  // variable.
  std::map<std::wstring, std::wstring, NameLess> variables;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry = p;
    // Entries such as "=C:=C:\\" name per-drive folders; their name starts with '='.
    const size_t equals = entry.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<wchar_t> out;
  for (const auto& [name, value] : variables) {
    const std::wstring entry = name + L"=" + value;
    out.insert(out.end(), entry.begin(), entry.end());
    out.push_back(L'\0');
  }
  // The block ends with an empty string: A=1 and B=2 become "A=1\0B=2\0\0".
  out.push_back(L'\0');
  return out;
}

// Polls with a zero timeout, so it never blocks the loop that has to keep answering boxes.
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
                            const RunOptions& options) {
  return RunUninstallers({{exe, arguments, cwd}}, options);
}

UninstallRun RunUninstallers(const std::vector<Launch>& launches, const RunOptions& options) {
  UninstallRun run;
  const kivo_test::ScopedTempDir out_dir(L"run");
  const std::wstring out_path = out_dir.path() + L"\\out.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  // The handle is inheritable so that the children can write to it. It is still open when the log
  // is read at the end, hence the sharing flags.
  const ktl::unique_hfile out(::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::vector<wchar_t> environment = EnvironmentWith(options.environment);

  std::map<DWORD, HANDLE> watched;
  std::vector<DWORD> order;
  for (const auto& launch : launches) {
    std::wstring line = L"\"" + launch.exe + L"\"";
    if (!launch.arguments.empty()) line += L" " + launch.arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out.get();
    si.hStdError = out.get();
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to the command line, so it gets a mutable buffer. Handle
    // inheritance must be TRUE for the output handle to reach the child, and the wide environment
    // block needs CREATE_UNICODE_ENVIRONMENT.
    if (!::CreateProcessW(launch.exe.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          const_cast<wchar_t*>(environment.data()),
                          launch.cwd.empty() ? nullptr : launch.cwd.c_str(), &si, &pi)) {
      continue;
    }
    ::CloseHandle(pi.hThread);
    watched[pi.dwProcessId] = pi.hProcess;
    order.push_back(pi.dwProcessId);
  }
  // Past this point `order` has at least one entry, which reading run.exits[0] relies on.
  if (order.empty()) return run;
  run.started = true;

  const DWORD start = ::GetTickCount();
  const int max_instances = kMaxInstances * static_cast<int>(launches.size());
  for (;;) {
    // Boxes come first because a process waiting on one cannot end.
    AnswerBoxes(watched, options.answer, run);
    AddChildren(watched, order);
    if (AllEnded(watched)) {
      // A copy is started before its parent ends: one more look finds it.
      const size_t known = watched.size();
      AddChildren(watched, order);
      if (watched.size() == known) break;
    }
    // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. Too many instances also sets timed_out; with two launches the limit is 8, so a ninth
    // process stops the run.
    if (::GetTickCount() - start > options.timeout_ms || static_cast<int>(watched.size()) > max_instances) {
      run.timed_out = true;
      break;
    }
    ::Sleep(kPollMs);
  }
  run.instances = static_cast<int>(watched.size());
  for (const auto& [id, process] : watched) {
    // A process stopped here reports 259; the wait lets it end before its exit code is read.
    if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process, 259);
      ::WaitForSingleObject(process, 5000);
    }
  }
  for (DWORD id : order) {
    DWORD code = 0;
    ::GetExitCodeProcess(watched[id], &code);
    run.exits.push_back(code);
  }
  run.first_exit = run.exits[0];
  // The first copy is the first process found whose parent is the first.
  if (order.size() > launches.size()) run.copy_exit = run.exits[launches.size()];
  // The handles stay open until now, which also keeps Windows from giving a watched id to another
  // process during the run.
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

void StopProcessesAt(const std::wstring& path) {
  const ktl::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    const ktl::unique_handle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (!process) continue;
    wchar_t image[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
    // `size` now holds the length without the terminator, so exactly the two paths are compared,
    // ignoring case.
    if (::CompareStringOrdinal(image, static_cast<int>(size), path.c_str(), static_cast<int>(path.size()), TRUE) !=
        CSTR_EQUAL) {
      continue;
    }
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 5000);
  }
}

bool ClientMutexExists() {
  // Opens and never creates, so asking does not itself bring the mutex into being.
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
  // The registry counts bytes: 40 bytes make 20 characters. Sizing by length keeps the nulls that
  // separate the strings of the list.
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
  // Empty is what PendingRenames returns for an absent value, so restoring it means deleting.
  // Other data already carries its terminators and is written back at its full length.
  if (data.empty()) {
    ::RegDeleteValueW(key, kPendingRenamesValue);
    return;
  }
  ::RegSetValueExW(key, kPendingRenamesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

}  // namespace kivo_reliability
