// Size probe: the empty program plus a boost::mutex and its
// thread_resource_error, and boost::noncopyable.
#include <boost/noncopyable.hpp>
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
  if (args != nullptr && args[0] == '!') throw boost::thread_resource_error();
  return guarded.value;
}
