// Stops itself out of memory, as a program does whose allocation fails:
// out_of_memory_stopper <exit code>.  It logs one line, then asks operator
// new for more memory than a 32-bit process can have.  Exit code 99 if it
// went on.
#include <cstddef>
#include <cstdlib>

#include "support/log/log.h"
#include "support/log/out_of_memory.h"

namespace {

// Not a constant, so that the compiler does not refuse the size.
volatile size_t g_too_much = static_cast<size_t>(-1) / 2;
constexpr int kWentOn = 99;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return kWentOn;
  kivo::StopWhenOutOfMemory(static_cast<unsigned>(std::atoi(argv[1])));
  LogPrintf("before the allocation");
  volatile char* memory = new char[g_too_much];
  memory[0] = 1;
  LogPrintf("after the allocation");
  return kWentOn;
}
