// The platform's bare way of a restart: wait for the crashed process, then
// ShellExecuteA the client by its relative name from the current folder.
// Usage: waiter.exe PID READY_EVENT PARAMETERS...  (the event is set once
// the process is open, just before the wait)
#include <cstdlib>
#include <cstring>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  char* rest = args;
  const DWORD pid = std::strtoul(rest, &rest, 10);
  while (*rest == ' ') ++rest;
  char* ready_name = rest;
  while (*rest != 0 && *rest != ' ') ++rest;
  if (*rest != 0) *rest++ = 0;
  while (*rest == ' ') ++rest;
  const ktl::unique_handle crashed(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  const ktl::unique_handle ready(::OpenEventA(EVENT_MODIFY_STATE, FALSE, ready_name));
  if (!crashed || !ready) return 2;
  ::SetEvent(ready.get());
  ::WaitForSingleObject(crashed.get(), 60000);
  ::ShellExecuteA(nullptr, nullptr, "kivo.exe", *rest != 0 ? rest : nullptr, nullptr, SW_SHOWNORMAL);
  return 0;
}
