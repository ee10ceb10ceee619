// A unit of work for a dispatch queue.
#pragma once

namespace ktl::dispatch::internal {

// The queue that is handed a task owns it: a worker calls run() once and
// deletes the task right after run() returns (or raises).
class task {
 public:
  virtual ~task() = default;
  virtual void run() = 0;

 protected:
  task() = default;
  task(const task&) = default;
  task& operator=(const task&) = default;
};

}  // namespace ktl::dispatch::internal
