// A yardstick for the uninstaller's start-up: a program that does nothing
// but show the uninstaller's first dialog, with the same manifest.
#include "support/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  constexpr UINT kStyle = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
  return ::MessageBoxA(nullptr, "Are you sure you want to uninstall Kivo?", "Kivo uninstall", kStyle) == IDYES
             ? 0
             : 1;
}
