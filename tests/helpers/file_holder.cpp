// Holds a file open without sharing, as a program that has it in use does,
// so that no one can delete it while this process lives.
// Usage: file_holder <path> <event name>
// Sets the named event once the file is open, then waits to be ended; it
// ends by itself after two minutes so that a lost test cannot leave it.
// Exit code 2 when the file cannot be opened.
#include "support/win.h"

#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) return 1;
  HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (ready == nullptr) return 3;
  ::SetEvent(ready);
  ::Sleep(120000);
  ::CloseHandle(ready);
  ::CloseHandle(file);
  return 0;
}
