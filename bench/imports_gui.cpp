// A yardstick for the restarter's start-up: the empty program with the
// shipped manifest and the restarter's imports (advapi32, shell32, winmm),
// so the cost of loading those libraries can be told from our own code.
#include "support/win/win.h"

#include <mmsystem.h>
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  // Never taken; the calls only make the loader bind the libraries.
  if (args != nullptr && args[0] == '\x01') {
    ::RegCloseKey(nullptr);
    ::ShellExecuteA(nullptr, nullptr, args, nullptr, nullptr, SW_SHOWNORMAL);
    return static_cast<int>(::timeGetTime());
  }
  return 0;
}
