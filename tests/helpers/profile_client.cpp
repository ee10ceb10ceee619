// Stands in for the client program in whole-machine scenarios: copied to
// where the client's "kivo.exe" would be, it runs until it is terminated.
//   --mutex        holds the client's mutex, as the running client does
//   --ready NAME   sets the event NAME once all of the above is in place
//   --guard EXE    starts EXE --mutex and starts it again whenever it ends,
//                  as a watchdog keeps a client alive (give it a path of
//                  its own, so that stopping the client does not stop it)
#include <cstdio>
#include <string>
#include <vector>

#include "support/client/client.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  std::wstring ready;
  std::wstring guarded;
  std::vector<HANDLE> held;  // kept until the process is terminated
  for (int i = 1; i < argc; ++i) {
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
  if (!ready.empty()) {
    HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str());
    if (event != nullptr) {
      ::SetEvent(event);
      ::CloseHandle(event);
    }
  }
  while (!guarded.empty()) {
    std::wstring line = L"\"" + guarded + L"\" --mutex";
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
