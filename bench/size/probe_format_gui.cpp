// Size probe: the empty program plus one Boost.Format message in an
// overflow exception, the way the settings store raises it.
#include <stdexcept>
#include <string>

#include <boost/format.hpp>

#include "support/win/win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  if (args != nullptr && args[0] == '!') {
    throw std::overflow_error((boost::format("Value %1% of %2% bytes does not fit %3%") % args % 600 % 512).str());
  }
  return 0;
}
