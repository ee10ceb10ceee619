#include "common/processes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <utility>

#include "common/paths.h"
#include "common/preload.h"
#include "support/client/client.h"
#include "support/process/inherited_handles.h"
#include "support/process/process_memory.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"
#include "support/win/system_error_text.h"

namespace kivo_test {
namespace {

constexpr DWORD kEndAfterTerminateMs = 5000;
// What a process that was stopped for running too long ends with: the code
// that GetExitCodeProcess gives for one that still runs.
constexpr UINT kTimedOutExitCode = STILL_ACTIVE;

// The quotes keep a program path with blanks in one piece. `args` goes in as it is, so callers
// quote their own arguments.
std::wstring CommandLine(const std::wstring& exe, const std::wstring& args) {
  std::wstring line = L"\"" + exe + L"\"";
  if (!args.empty()) line += L" " + args;
  return line;
}

// Standard output and error to `output`, when given; else the test's own.
STARTUPINFOW StartupInfo(HANDLE output) {
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  if (output) {
    // With this flag all three standard handles come from this structure, so the child's standard
    // input is null.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = output;
    si.hStdError = output;
  }
  return si;
}

// The step that failed and the system's text for its error.
std::string Failure(const std::string& step, DWORD error) {
  wchar_t text[512] = {};
  kivo::SystemErrorText(error, text, std::size(text));
  return step + ": error " + std::to_string(error) + " (" + Utf16ToUtf8(text) + ")";
}

void TerminateAndWait(HANDLE process, UINT exit_code) {
  ::TerminateProcess(process, exit_code);
  ::WaitForSingleObject(process, kEndAfterTerminateMs);
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms, DWORD poll_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  // The condition comes before the deadline, so a timeout of 0 still tests it once, and it is
  // tested again after the last sleep.
  while (!condition()) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(poll_ms);
  }
  return true;
}

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  if (terminate_on_destroy_) Terminate();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::move(other.process_)),
      pid_(std::exchange(other.pid_, 0)),
      terminate_on_destroy_(other.terminate_on_destroy_),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (terminate_on_destroy_) Terminate();
    process_ = std::move(other.process_);
    pid_ = std::exchange(other.pid_, 0);
    terminate_on_destroy_ = other.terminate_on_destroy_;
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
  }
  return *this;
}

ChildProcess ChildProcess::Start(const std::wstring& exe, const std::wstring& args, const StartOptions& options) {
  ChildProcess owner;
  owner.terminate_on_destroy_ = options.terminate_on_destroy;
  HANDLE output = options.output;
  if (options.capture_output && !output) {
    owner.output_ = std::make_unique<OutputFile>();
    output = owner.output_->handle();
  }
  std::vector<HANDLE> inherit = options.handles_to_inherit;
  if (output) inherit.push_back(output);
  const kivo::InheritedHandles inherited(std::move(inherit));
  if (inherited.error() != 0) {
    owner.error_ = Failure("the handles to inherit could not be listed", inherited.error());
    return owner;
  }
  std::wstring line = CommandLine(exe, args);
  STARTUPINFOEXW si = {};
  si.StartupInfo = StartupInfo(output);
  si.StartupInfo.cb = inherited.empty() ? sizeof(si.StartupInfo) : sizeof(si);
  si.lpAttributeList = inherited.list();
  const DWORD flags = (options.environment ? CREATE_UNICODE_ENVIRONMENT : 0) |
                      (options.preload_dll.empty() ? 0 : CREATE_SUSPENDED) |
                      (inherited.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT);
  void* environment = options.environment ? const_cast<wchar_t*>(options.environment->data()) : nullptr;
  ktl::unique_process_information started;
  if (::CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                       environment, options.cwd.empty() ? nullptr : options.cwd.c_str(), &si.StartupInfo,
                       started.put()) == FALSE) {
    const DWORD error = ::GetLastError();
    owner.error_ = Failure("CreateProcessW " + Utf16ToUtf8(exe), error);
    return owner;
  }
  owner.pid_ = started.process_id();
  owner.process_ = started.take_process();
  if (!options.preload_dll.empty()) {
    const std::wstring failed = LoadBeforeEntryPoint(owner.handle(), started.thread(), options.preload_dll);
    if (!failed.empty()) {
      owner.error_ = Utf16ToUtf8(exe) + ": " + Utf16ToUtf8(failed);
      std::fprintf(stderr, "%s\n", owner.error_.c_str());
      owner.Terminate();
      owner.process_.reset();
      return owner;
    }
  }
  return owner;
}

ChildProcess ChildProcess::StartWhenReady(const std::wstring& exe, const std::wstring& args,
                                          const StartOptions& options, DWORD timeout_ms) {
  const std::wstring event_name = ScratchName(L"ready");
  // Made before the child starts, so the name exists when the helper opens it. It is a
  // manual-reset event, so a signal given before the wait below begins is not lost.
  const ktl::unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  if (!ready) return {};
  std::wstring line = args;
  const std::wstring mark = L"{ready}";
  const size_t at = line.find(mark);
  // Replaces the first mark only; without one, `args` is passed on unchanged.
  if (at != std::wstring::npos) line.replace(at, mark.size(), event_name);
  ChildProcess child = Start(exe, line, options);
  if (!child) return {};
  // The event comes first because the lowest signalled index is reported: a helper that signals
  // and then ends at once still counts as ready.
  const HANDLE either[] = {ready.get(), child.handle()};
  if (::WaitForMultipleObjects(2, either, FALSE, timeout_ms) != WAIT_OBJECT_0) {
    child.Terminate();
    return {};
  }
  return child;
}

ChildProcess ChildProcess::Open(DWORD process_id, bool terminate_on_destroy) {
  ChildProcess owner;
  owner.terminate_on_destroy_ = terminate_on_destroy;
  // The rights match the methods: SYNCHRONIZE for the waits, query for the exit code, terminate
  // for Terminate.
  owner.process_.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, process_id));
  if (owner.process_) owner.pid_ = process_id;
  return owner;
}

bool ChildProcess::Running() const {
  // A wait of 0 ms tests without blocking. The exit code could not tell, since a process may
  // itself end with 259, the value of STILL_ACTIVE.
  return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ChildProcess::ExitCode() const {
  if (!process_ || Running()) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

std::optional<DWORD> ChildProcess::Wait(DWORD timeout_ms) {
  if (!process_) return std::nullopt;
  if (::WaitForSingleObject(process_.get(), timeout_ms) == WAIT_TIMEOUT) {
    // Happens whatever terminate_on_destroy says: a process that outlasts its wait is not left
    // running.
    Terminate(kTimedOutExitCode);
    return std::nullopt;
  }
  return ExitCode();
}

void ChildProcess::Terminate(UINT exit_code) {
  if (Running()) TerminateAndWait(process_.get(), exit_code);
}

std::string ChildProcess::Output() const { return output_ ? output_->Read() : std::string(); }

std::vector<wchar_t> EnvironmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& changes) {
  struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
  };
  std::map<std::wstring, std::wstring, NameLess> variables;
  const ktl::unique_environment_strings block(::GetEnvironmentStringsW());
  for (const wchar_t* p = block.get(); *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry = p;
    // Entries such as "=C:=C:\\" name per-drive folders; their name starts with '='.
    const size_t equals = entry.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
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
  out.push_back(L'\0');
  return out;
}

OutputFile::OutputFile() {
  // TRUE makes the handle inheritable; CreateProcessW would not pass it to a child otherwise.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  const std::wstring path = TempFolder() + ScratchName(L"out") + L".txt";
  file_.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

// Leaves the shared position at the end of what it read, so a child that writes later appends and
// does not overwrite.
std::string OutputFile::Read() const {
  std::string bytes;
  if (!file_) return bytes;
  // The children wrote through handles that share this one's position.
  ::SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file_.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd,
                         DWORD timeout_ms) {
  ProcessResult result;
  StartOptions options;
  options.cwd = cwd;
  options.capture_output = true;
  ChildProcess child = ChildProcess::Start(exe, args, options);
  if (child) {
    result.started = true;
    const std::optional<DWORD> code = child.Wait(timeout_ms);
    // No code counts as a timeout, and exit_code is then STILL_ACTIVE. If the program did not
    // start, exit_code keeps its 0, so `started` has to be looked at first.
    result.timed_out = !code;
    result.exit_code = code.value_or(kTimedOutExitCode);
  }
  result.output = child.Output();
  return result;
}

void ForEachProcess(const std::function<void(const PROCESSENTRY32W&)>& visit) {
  const ktl::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    visit(entry);
  }
}

std::wstring ProcessImagePath(DWORD process_id) {
  const ktl::unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return {};
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = MAX_PATH * 4;
  if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  // On success `size` has changed from the buffer's capacity to the path's length without its
  // terminator.
  return std::wstring(path, size);
}

std::string ProcessImageBytes(DWORD process_id, size_t size) {
  const ktl::unique_hfile modules(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process_id));
  MODULEENTRY32W module = {};
  module.dwSize = sizeof(module);
  if (!modules || !::Module32FirstW(modules.get(), &module)) return {};
  const ktl::unique_handle process(::OpenProcess(PROCESS_VM_READ, FALSE, process_id));
  std::string bytes(size, '\0');
  const auto base = reinterpret_cast<uintptr_t>(module.modBaseAddr);
  if (!process || !kivo::ReadProcessBytes(process.get(), base, &bytes[0], size)) return {};
  return bytes;
}

std::vector<DWORD> ProcessesByPath(const std::wstring& path) {
  std::vector<DWORD> ids;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    const std::wstring image = ProcessImagePath(entry.th32ProcessID);
    // Processes whose path cannot be read are left out, so they are neither waited for nor
    // stopped.
    if (!image.empty() && kivo::SameWindowsPath(image, path)) ids.push_back(entry.th32ProcessID);
  });
  return ids;
}

bool WaitUntilNoProcess(const std::wstring& path, DWORD timeout_ms) {
  return WaitUntil([&] { return ProcessesByPath(path).empty(); }, timeout_ms, 50);
}

void StopProcessesAt(const std::wstring& path) {
  // Each temporary owner waits up to 5 seconds for its process to end. An id that can no longer be
  // opened gives an empty owner, and Terminate does nothing.
  for (DWORD id : ProcessesByPath(path)) ChildProcess::Open(id).Terminate();
}

int ThreadCount(DWORD process_id) {
  // A thread snapshot covers the whole system whatever id is given, hence the filter by owner
  // below. -1 means the list could not be taken, 0 that the process has no threads in it.
  const ktl::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return -1;
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == process_id) ++count;
  }
  return count;
}

bool ClientMutexExists() {
  // The temporary owner closes the handle at once, so the check does not keep the mutex alive.
  return static_cast<bool>(ktl::unique_handle(::OpenMutexA(SYNCHRONIZE, FALSE, kivo::kClientMutexName)));
}

}  // namespace kivo_test
