// Size probe: the empty program plus every dependency the programs are
// required to use (Boost.Format, Boost.System, Boost.Thread's mutex,
// noncopyable), and nothing of their own.
#include <stdexcept>
#include <string>

#include <boost/format.hpp>
#include <boost/noncopyable.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/mutex.hpp>

#include "support/win/win.h"

namespace {
struct Guarded : boost::noncopyable {
  boost::mutex lock;
  int value = 0;
};
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  static Guarded guarded;
  boost::mutex::scoped_lock hold(guarded.lock);
  if (args == nullptr) return 0;
  switch (args[0]) {
    case '1':
      throw std::overflow_error((boost::format("Value %1% of %2% bytes does not fit %3%") % args % 600 % 512).str());
    case '2':
      throw boost::system::system_error(static_cast<int>(::GetLastError()), boost::system::system_category(),
                                        "kivoGetThisFilename");
    case '3':
      throw boost::thread_resource_error();
  }
  return guarded.value;
}
