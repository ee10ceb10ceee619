// A yardstick: the empty program with the shipped programs' manifest
// (common controls 6.0, asInvoker), to show what the manifest alone costs.
#include "support/win/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
