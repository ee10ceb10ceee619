// Stands for the crashed client: it waits until the harness signals the
// named event of its first argument, then writes the performance counter
// (text, with a line end) to the file of its second argument and ends at
// once.  Usage: crashed.exe EVENT STAMP_FILE (the rest of the line)
#include <cstdio>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  char* event_name = args;
  char* rest = args;
  while (*rest != 0 && *rest != ' ') ++rest;
  if (*rest != 0) *rest++ = 0;
  const ktl::unique_handle event(::OpenEventA(SYNCHRONIZE, FALSE, event_name));
  const ktl::unique_hfile stamp(
      ::CreateFileA(rest, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!event || !stamp) return 3;
  ::WaitForSingleObject(event.get(), INFINITE);
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lld\n", now.QuadPart);
  DWORD written = 0;
  ::WriteFile(stamp.get(), text, static_cast<DWORD>(length), &written, nullptr);
  ::ExitProcess(0);
}
