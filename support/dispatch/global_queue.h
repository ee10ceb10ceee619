// The process-wide dispatch queue labelled "global".
#pragma once

#include <memory>

#include "support/dispatch/queue.h"

namespace ktl::dispatch::internal {

// Slot 1 of the process-wide table of three queue handles, creating the
// table and the queue on first use; the table and the queue are never
// released, and their workers end with the process.  A failure raises and
// leaves the slot empty, so a later call tries again.  Not synchronised:
// its first call belongs to single-threaded start-up.
std::shared_ptr<queue>& global_queue();

}  // namespace ktl::dispatch::internal
