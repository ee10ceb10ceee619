// A yardstick for the uninstaller's start-up: a program that does nothing
// but show the uninstaller's first dialog, with the same manifest and the
// uninstaller's imports (advapi32, ole32, shell32, user32, winmm).
#include "support/win/win.h"

#include <mmsystem.h>
#include <objbase.h>
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  // Never taken; the calls only make the loader bind the libraries.
  if (args != nullptr && args[0] == '\x01') {
    ::RegCloseKey(nullptr);
    ::CoTaskMemFree(nullptr);
    ::ShellExecuteA(nullptr, nullptr, args, nullptr, nullptr, SW_SHOWNORMAL);
    return static_cast<int>(::timeGetTime());
  }
  constexpr UINT kStyle = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
  return ::MessageBoxA(nullptr, "Are you sure you want to uninstall Kivo?", "Kivo uninstall", kStyle) == IDYES
             ? 0
             : 1;
}
