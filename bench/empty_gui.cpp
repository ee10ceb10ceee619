// The yardstick of start-up: a GUI-subsystem program that does nothing,
// built with the shipped programs' flags.
#include "support/win/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
