// Stands in for a client that crashes as soon as it starts: copied into a
// scratch install folder as "kivo.exe", beside "kivoRestarter.exe", it
// records its start as the fake client does (helpers/client_record.h), then
// does what the client's crash handler does, starting the restarter with
// "-crashedpid", its own id and its own arguments (for the new instance)
// and with the environment it inherited, and ends at once.
// Its arguments: "<last> [<ran_ms>]".
//   last    the start, counted in the record, that starts no restarter, so
//           that the loop ends even where nothing bounds it;
//   ran_ms  moves the start time in the inherited KIVO_RESTART_STATE back by
//           that many milliseconds before the restarter sees it, as if the
//           client had run that long: a seam, since a real run past the
//           restarter's window would take a minute for each crash.
#include <cwchar>
#include <string>

#include "helpers/client_record.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace {

constexpr wchar_t kRestarterLeaf[] = L"\\kivoRestarter.exe";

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

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (!kivo_helpers::RecordStart()) return 1;
  const wchar_t* args = kivo_helpers::OwnArguments();
  int last = 0;
  unsigned long long ran_ms = 0;
  if (std::swscanf(args, L"%d %llu", &last, &ran_ms) < 1) return 1;
  if (RecordedStarts() >= last) return 0;
  if (ran_ms > 0) AgeRestartState(ran_ms);
  return StartRestarter(args) ? 0 : 1;
}
