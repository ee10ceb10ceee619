// The submission end of a queue: how callers hand it work.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "support/dispatch/task.h"

namespace ktl::dispatch::internal {

// Base of a queue type Queue that has a virtual submit(task*).  Adds the
// submission of any callable, wrapped in a task of its own.
template <typename Queue>
class mouth {
 public:
  template <typename Function>
  void submit_function(Function&& function) {
    using Stored = std::decay_t<Function>;
    struct function_task final : task {
      explicit function_task(Function&& f) : stored(std::forward<Function>(f)) {}
      void run() override { stored(); }
      Stored stored;
    };
    static_cast<Queue*>(this)->submit(new function_task(std::forward<Function>(function)));
  }

 protected:
  mouth() = default;
  ~mouth() = default;
};

}  // namespace ktl::dispatch::internal
