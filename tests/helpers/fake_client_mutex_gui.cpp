// Stands in for a running client: holds the client's mutex and sleeps.
// Copied as "kivo.exe" into an install folder, it is what the uninstaller
// finds running and stops.
//
//   fake_client_mutex [--ms MILLISECONDS] [other arguments...]
//
// Sleeps for the given time (default five minutes, so a forgotten one ends
// by itself), then ends with exit code 7; an exit code of 0 shows that it
// was terminated.  When the environment variable KIVO_FAKE_CLIENT_LOG names
// a file, each start appends "started <pid> <argument text>" to it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/client/client.h"
#include "support/win/win.h"

namespace {

constexpr DWORD kDefaultSleepMs = 300000;
constexpr int kNaturalExitCode = 7;
constexpr char kLogVariable[] = "KIVO_FAKE_CLIENT_LOG";
constexpr char kSleepOption[] = "--ms ";

void RecordStart(const char* arguments) {
  char log_path[MAX_PATH * 2] = {};
  if (::GetEnvironmentVariableA(kLogVariable, log_path, sizeof(log_path)) == 0) return;
  FILE* file = std::fopen(log_path, "ab");
  if (!file) return;
  std::fprintf(file, "started %lu %s\n", ::GetCurrentProcessId(), arguments);
  std::fclose(file);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
  DWORD sleep_ms = kDefaultSleepMs;
  if (const char* option = std::strstr(arguments, kSleepOption)) {
    sleep_ms = static_cast<DWORD>(std::strtoul(option + std::strlen(kSleepOption), nullptr, 10));
  }
  // Held until the process ends, as the client holds it while it runs.
  ::CreateMutexA(nullptr, FALSE, kivo::kClientMutexName);
  RecordStart(arguments);
  ::Sleep(sleep_ms);
  return kNaturalExitCode;
}
