// Size probe: the empty program plus a Boost.System error of the system
// category.
#include <boost/system/system_error.hpp>

#include "support/win/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  if (args != nullptr && args[0] == '!') {
    throw boost::system::system_error(static_cast<int>(::GetLastError()), boost::system::system_category(),
                                      "kivoGetThisFilename");
  }
  return 0;
}
