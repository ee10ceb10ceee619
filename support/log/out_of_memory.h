// The end of a program whose allocation keeps failing: one log line, then
// the process ends with its exit code.  Nothing on that path allocates, so
// it cannot fail in turn, recurse or crash.
#pragma once

namespace kivo {

// Installs the new handler: the first failed allocation gets a reserve of
// memory held from the start and is tried again; one that fails after that
// stops the program with `exit_code`.  Sets up now what the runtime's error
// path would set up on first use, with allocations of its own that could
// fail then: the main thread's record in the threads runtime and the main
// thread's exception state; a failure while it does so is the same stop.
// Called first thing in a program's start-up.
void StopWhenOutOfMemory(unsigned exit_code) noexcept;

// Writes "stopped: out of memory" with the log's prefix to standard output,
// with no allocation, and ends the process with the code given above.
[[noreturn]] void StopOutOfMemory() noexcept;

}  // namespace kivo
