// The smallest GUI program with a message box: it shows what a message box
// adds to a process (Wine may start threads of its own for it), to compare
// with a real program whose box is open.
#include "support/win/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ::MessageBoxA(nullptr, "A box to compare with.", "Kivo baseline", MB_OK);
  return 0;
}
