// The submission end of a queue: how callers hand it work.
#pragma once

namespace ktl::dispatch::internal {

// Base of a queue type Queue that has a virtual submit(task*).  It holds
// nothing of its own; it stays a base of queue because the programs carry
// queue's type information, whose shape names its bases.
template <typename Queue>
class mouth {
 protected:
  mouth() = default;
  ~mouth() = default;
};

}  // namespace ktl::dispatch::internal
