// Stands in for the client program: copied into a scratch install folder as
// "kivo.exe", it appends what it was started with to "fake_client_record.txt"
// beside its own file (helpers/client_record.h) and ends at once.
#include "helpers/client_record.h"
#include "support/win/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return kivo_helpers::RecordStart() ? 0 : 1; }
