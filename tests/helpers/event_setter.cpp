// Sets the events whose handle values its arguments give, in hex, as this
// process sees them: a value it did not inherit names no event of the
// test's, so the test's own event shows what the child inherited.
//   event_setter HANDLE...
// Ends with 0, whether each was set or not.
#include <cstdlib>

#include "support/win/win.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle value handed over as text
    ::SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoul(argv[i], nullptr, 16))));
  }
  return 0;
}
