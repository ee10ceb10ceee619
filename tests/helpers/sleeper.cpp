// A process for tests to find and stop: sleeps for the milliseconds given
// as its argument (default two minutes), then ends with exit code 7, so an
// exit code of 0 shows that something terminated it.
#include <cstdlib>

#include "support/win.h"

namespace {
constexpr DWORD kDefaultSleepMs = 120000;
constexpr int kNaturalExitCode = 7;
}  // namespace

int main(int argc, char** argv) {
  const DWORD sleep_ms = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : kDefaultSleepMs;
  ::Sleep(sleep_ms);
  return kNaturalExitCode;
}
