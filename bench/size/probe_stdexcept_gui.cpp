// Size probe: the empty program plus a standard exception with a text
// message, the way the support library reports caller errors.
#include <stdexcept>

#include "support/win/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  if (args != nullptr && args[0] == '!') throw std::invalid_argument("Parameter out_value is null.");
  return 0;
}
