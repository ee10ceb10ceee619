/*
 * Runs a program with its output going to a temporary file and polls until it ends, answering
 * message boxes from a planned list and recording what each one showed. A second phase can go on
 * answering for processes of another file, within the same time limit, because a copy may carry on
 * after the first process has exited. Independently of that, the lower half reads a running 32-bit
 * process's command line and current directory out of its memory, following addresses from its
 * process environment block.
 */
#include "e2e/uninstaller_run.h"

#include <winternl.h>

#include "test_util.h"

namespace kivo_test {

// Tests compare these with Summary's output as whole strings, so the wording, the star on the
// default button and the icon part must all match. They are built during startup, so initializers
// of globals in other files can't rely on them.
const std::wstring kClientRunningBox = L"Kivo is currently running. Continue with uninstall? | Yes No* | icon";
const std::wstring kConfirmBox = L"Are you sure you want to uninstall Kivo? | Yes No* | icon";
const std::wstring kAllFoundBox = L"Kivo uninstall successful. | OK* | no icon";
const std::wstring kNotAllFoundBox =
    L"Kivo uninstall could not locate all original files, folders or shortcuts. Please delete them manually."
    L" | OK* | no icon";

namespace {

constexpr DWORD kPollMs = 20;

std::wstring TempFileFor(const wchar_t* tag) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  // The process id keeps test processes apart and the counter keeps the calls within one process
  // apart: the first name ends in "_1.txt".
  static LONG counter = 0;
  return std::wstring(temp) + L"kivo_" + tag + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(::InterlockedIncrement(&counter)) + L".txt";
}

// Answers one open box; false when there is none.
bool AnswerNextBox(const RunOptions& options, size_t* given, RunResult* result) {
  HWND box = FindMessageBox(kUninstallCaption);
  if (!box) return false;
  const Dialog dialog = ReadMessageBox(box);
  result->dialogs.push_back(dialog);
  // The callback runs before the answer is given, so it sees the state while the program still
  // waits at the box.
  if (options.on_dialog) options.on_dialog(dialog);
  // An answer is used up even if the box lacks that button. With answers {IDYES}, a second box
  // gets 0, which leads to the default button below.
  int id = *given < options.answers.size() ? options.answers[(*given)++] : 0;
  if (id == 0 || !dialog.Button(id)) {
    result->unplanned_box = true;
    id = dialog.DefaultId() ? dialog.DefaultId() : IDCANCEL;
  }
  AnswerMessageBox(box, id);
  return true;
}

}  // namespace

std::wstring Summary(const Dialog& dialog) {
  std::wstring line = dialog.text + L" |";
  for (const auto& button : dialog.buttons) {
    line += L" " + ButtonLabel(button) + (button.is_default ? L"*" : L"");
  }
  return line + (dialog.has_icon ? L" | icon" : L" | no icon");
}

std::vector<std::wstring> RunResult::Summaries() const {
  std::vector<std::wstring> lines;
  for (const auto& dialog : dialogs) lines.push_back(Summary(dialog));
  return lines;
}

RunResult RunUninstaller(const RunOptions& options) {
  RunResult result;
  const std::wstring out_path = TempFileFor(L"uninstall_out");
  // The program can write to the file only if the handle is inheritable and CreateProcessW is told
  // to pass handles on; both are needed.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  // Some process of Wine's may inherit the output and hold it past the
  // program's end: the file goes when the last holder closes it.
  HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  std::wstring line = L"\"" + options.exe + L"\"";
  if (!options.args.empty()) line += L" " + options.args;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  const BOOL ok = ::CreateProcessW(options.exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                   options.cwd.empty() ? nullptr : options.cwd.c_str(), &si, &pi);
  if (!ok) {
    ::CloseHandle(out);
    return result;
  }
  result.started = true;
  result.process_id = pi.dwProcessId;
  ::CloseHandle(pi.hThread);

  const DWORD start = ::GetTickCount();
  size_t given = 0;
  // The unsigned subtraction stays right when the tick count wraps to zero during a run.
  auto in_time = [&] { return ::GetTickCount() - start < options.timeout_ms; };
  while (in_time() && ::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
    if (!AnswerNextBox(options, &given, &result)) ::Sleep(kPollMs);
  }
  // The loop also ends when the time is up, so the process is asked once more: one that ended at
  // the last moment is no timeout.
  if (::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
    result.timed_out = true;
    ::TerminateProcess(pi.hProcess, 259);
    ::WaitForSingleObject(pi.hProcess, 5000);
  }
  ::GetExitCodeProcess(pi.hProcess, &result.exit_code);
  ::CloseHandle(pi.hProcess);

  if (!options.follow_exe.empty()) {
    // The start time and the position in the answers carry over from the first phase, so one plan
    // covers the boxes of both.
    while (in_time() && !ProcessesByPath(options.follow_exe).empty()) {
      if (!AnswerNextBox(options, &given, &result)) ::Sleep(kPollMs);
    }
    if (!ProcessesByPath(options.follow_exe).empty()) result.timed_out = true;
  }
  ::SetFilePointer(out, 0, nullptr, FILE_BEGIN);
  // The inherited handle shares its file position with this one, so the program's writes left it
  // at the end; hence the rewind before reading.
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(out, buffer, sizeof(buffer), &read, nullptr) && read > 0) result.log.append(buffer, read);
  ::CloseHandle(out);
  return result;
}

namespace {

// Offsets in the 32-bit process environment block and its parameters.
constexpr size_t kPebProcessParameters = 0x10;
constexpr size_t kParamsCurrentDirectory = 0x24;
constexpr size_t kParamsCommandLine = 0x40;

// The lengths count bytes, not characters. The buffer is an address in the other process, kept as
// a DWORD to match the 32-bit layout.
struct RemoteUnicodeString {
  USHORT length;
  USHORT maximum_length;
  DWORD buffer;
};

bool ReadRemote(HANDLE process, DWORD address, void* out, size_t size) {
  SIZE_T read = 0;
  return ::ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), out,
                             size, &read) &&
         read == size;
}

bool ReadRemoteString(HANDLE process, DWORD address, std::wstring* out) {
  RemoteUnicodeString header = {};
  if (!ReadRemote(process, address, &header, sizeof(header))) return false;
  // A length of 22 bytes makes room for 11 characters. An empty string succeeds without a second
  // read, so its buffer address is not used.
  out->assign(header.length / sizeof(wchar_t), L'\0');
  return header.length == 0 || ReadRemote(process, header.buffer, &(*out)[0], header.length);
}

using QueryInformationProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

}  // namespace

ProcessStart ReadProcessStart(DWORD process_id) {
  ProcessStart start;
  auto query = reinterpret_cast<QueryInformationProcess>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess"));
  HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
  if (!query || !process) {
    if (process) ::CloseHandle(process);
    return start;
  }
  PROCESS_BASIC_INFORMATION basic = {};
  DWORD parameters = 0;
  if (query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) >= 0 &&
      ReadRemote(process, static_cast<DWORD>(reinterpret_cast<uintptr_t>(basic.PebBaseAddress)) +
                              kPebProcessParameters,
                 &parameters, sizeof(parameters))) {
    // Both strings must arrive for `read` to be true; when only the second fails, command_line is
    // already filled, so callers must check `read` first.
    start.read = ReadRemoteString(process, parameters + kParamsCommandLine, &start.command_line) &&
                 ReadRemoteString(process, parameters + kParamsCurrentDirectory, &start.current_directory);
  }
  ::CloseHandle(process);
  return start;
}

std::wstring ArgumentString(const std::wstring& command_line) {
  size_t i = 0;
  if (i < command_line.size() && command_line[i] == L'"') {
    i = command_line.find(L'"', 1);
    i = i == std::wstring::npos ? command_line.size() : i + 1;
  } else {
    while (i < command_line.size() && command_line[i] != L' ' && command_line[i] != L'\t') ++i;
  }
  while (i < command_line.size() && (command_line[i] == L' ' || command_line[i] == L'\t')) ++i;
  return command_line.substr(i);
}

}  // namespace kivo_test
