// Loads the DLL named by its argument the plain way (LoadLibraryW, the
// default search), as a program that trusts its own folder does.  Exit code
// 0 when it loaded, 1 when not, 2 without an argument.
#include "support/win/win.h"

#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) return 2;
  return ::LoadLibraryW(argv[1]) != nullptr ? 0 : 1;
}
