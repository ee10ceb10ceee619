// Stands in for the client program, "kivo.exe", in every test that needs
// one: copied to where the client would be, it does what the first word of
// its arguments asks, and a restarter that starts it again hands the same
// arguments on, so it keeps its mode.
//
//   stand_in_client [ARGUMENTS...]
//       appends what it was started with to "fake_client_record.txt" beside
//       its own file (helpers/client_record.h) and ends at once: the client
//       as the restarter starts it, with whatever arguments a test gives
//   stand_in_client --hold [--ms MILLISECONDS] [ARGUMENTS...]
//       holds the client's mutex, as the running client does, and sleeps
//       for the given time (default five minutes, so that a forgotten one
//       ends by itself), then ends with exit code 7; an exit code of 0 shows
//       that it was terminated.  When the environment variable
//       KIVO_FAKE_CLIENT_LOG names a file, each start appends
//       "started <pid> <argument text>" to it.
//   stand_in_client --crash-loop LAST [RAN_MS]
//       records its start as the first mode does, then does what the
//       client's crash handler does: starts the restarter beside it with
//       "-crashedpid", its own id and its own arguments (for the new
//       instance), with the environment it inherited, and ends at once.
//       LAST is the start, counted in the record, that starts no restarter,
//       so that the loop ends even where nothing bounds it; RAN_MS moves the
//       start time in the inherited KIVO_RESTART_STATE back by that many
//       milliseconds before the restarter sees it, as if the client had run
//       that long: a seam, since a real run past the restarter's window
//       would take a minute for each crash.
//   stand_in_client --run [--mutex] [--ready NAME] [--guard EXE]
//       runs until it is terminated, for whole-machine scenarios:
//         --mutex       owns the client's mutex
//         --ready NAME  sets the event NAME once all of the above is in place
//         --guard EXE   starts EXE --run --mutex and starts it again whenever
//                       it ends, as a watchdog keeps a client alive (give it
//                       a path of its own, so that stopping the client does
//                       not stop it)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "helpers/client_record.h"
#include "support/client/client.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <shellapi.h>

namespace {

constexpr wchar_t kHoldMode[] = L"--hold";
constexpr wchar_t kCrashLoopMode[] = L"--crash-loop";
constexpr wchar_t kRunMode[] = L"--run";

// --hold
constexpr DWORD kDefaultSleepMs = 300000;
constexpr int kNaturalExitCode = 7;
constexpr char kLogVariable[] = "KIVO_FAKE_CLIENT_LOG";
constexpr wchar_t kSleepOption[] = L"--ms ";

// --crash-loop
constexpr wchar_t kRestarterLeaf[] = L"\\kivoRestarter.exe";

// The arguments after the mode word and its one separator.
const wchar_t* AfterMode(const wchar_t* args, const wchar_t* mode) {
  args += std::wcslen(mode);
  return *args == L' ' ? args + 1 : args;
}

bool HasMode(const wchar_t* args, const wchar_t* mode) {
  const size_t length = std::wcslen(mode);
  return std::wcsncmp(args, mode, length) == 0 && (args[length] == L'\0' || args[length] == L' ');
}

void LogStart(const wchar_t* arguments) {
  char log_path[MAX_PATH * 2] = {};
  if (::GetEnvironmentVariableA(kLogVariable, log_path, sizeof(log_path)) == 0) return;
  FILE* file = std::fopen(log_path, "ab");
  if (!file) return;
  std::fprintf(file, "started %lu %s\n", ::GetCurrentProcessId(), Utf16ToUtf8(arguments).c_str());
  std::fclose(file);
}

int Hold(const wchar_t* args) {
  DWORD sleep_ms = kDefaultSleepMs;
  if (const wchar_t* option = std::wcsstr(args, kSleepOption)) {
    sleep_ms = static_cast<DWORD>(std::wcstoul(option + std::wcslen(kSleepOption), nullptr, 10));
  }
  // Held until the process ends, as the client holds it while it runs.
  ::CreateMutexA(nullptr, FALSE, kivo::kClientMutexName);
  LogStart(args);
  ::Sleep(sleep_ms);
  return kNaturalExitCode;
}

int RecordedStarts() {
  FILE* file = _wfopen(kivo_helpers::RecordPath().c_str(), L"rb");
  if (file == nullptr) return 0;
  int starts = 0;
  char line[4096];
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    if (std::string(line).rfind(kivo_helpers::kArgsKey, 0) == 0) ++starts;
  }
  std::fclose(file);
  return starts;
}

// The inherited state as if its client had started `ran_ms` earlier.
void AgeRestartState(unsigned long long ran_ms) {
  unsigned long long restarts = 0;
  unsigned long long started_at = 0;
  if (std::swscanf(kivo_helpers::RestartState().c_str(), L"%llu %llu", &restarts, &started_at) != 2) return;
  started_at = started_at > ran_ms ? started_at - ran_ms : 0;
  const std::wstring aged = std::to_wstring(restarts) + L" " + std::to_wstring(started_at);
  ::SetEnvironmentVariableW(Utf8ToUtf16(kivo::kRestartStateVariable).c_str(), aged.c_str());
}

bool StartRestarter(const wchar_t* own_args) {
  const std::wstring restarter = kivo_helpers::OwnFolder() + kRestarterLeaf;
  std::wstring line = L"\"" + restarter + L"\" " + Utf8ToUtf16(kivo::kCrashedPidOption) + L" " +
                      std::to_wstring(::GetCurrentProcessId()) + L" " + own_args;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  ktl::unique_process_information started;
  return ::CreateProcessW(restarter.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          started.put()) != FALSE;
}

int CrashLoop(const wchar_t* args) {
  if (!kivo_helpers::RecordStart()) return 1;
  int last = 0;
  unsigned long long ran_ms = 0;
  if (std::swscanf(args, L"%d %llu", &last, &ran_ms) < 1) return 1;
  if (RecordedStarts() >= last) return 0;
  if (ran_ms > 0) AgeRestartState(ran_ms);
  return StartRestarter(kivo_helpers::OwnArguments()) ? 0 : 1;
}

void SetReady(const std::wstring& name) {
  const ktl::unique_handle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  if (event) ::SetEvent(event.get());
}

int Run() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  std::wstring ready;
  std::wstring guarded;
  std::vector<HANDLE> held;  // kept until the process is terminated
  for (int i = 2; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--mutex") {
      HANDLE mutex = ::CreateMutexA(nullptr, TRUE, kivo::kClientMutexName);
      if (mutex == nullptr) return 3;
      held.push_back(mutex);
    } else if (arg == L"--ready" && i + 1 < argc) {
      ready = argv[++i];
    } else if (arg == L"--guard" && i + 1 < argc) {
      guarded = argv[++i];
    }
  }
  ::LocalFree(argv);
  if (!ready.empty()) SetReady(ready);
  while (!guarded.empty()) {
    std::wstring line = L"\"" + guarded + L"\" " + kRunMode + L" --mutex";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    ktl::unique_process_information started;
    if (!::CreateProcessW(guarded.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          started.put())) {
      // Its file is gone: nothing is left to keep alive.
      return 5;
    }
    ::WaitForSingleObject(started.process(), INFINITE);
  }
  ::Sleep(INFINITE);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const wchar_t* args = kivo_helpers::OwnArguments();
  if (HasMode(args, kHoldMode)) return Hold(AfterMode(args, kHoldMode));
  if (HasMode(args, kCrashLoopMode)) return CrashLoop(AfterMode(args, kCrashLoopMode));
  if (HasMode(args, kRunMode)) return Run();
  return kivo_helpers::RecordStart() ? 0 : 1;
}
