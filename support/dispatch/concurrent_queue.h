// A queue whose tasks run on a pool of worker threads, possibly at the same
// time, taken in the order they were submitted.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/noncopyable.hpp>

#include "support/dispatch/concurrent_queue_impl.h"
#include "support/dispatch/queue.h"
#include "support/win/win.h"

namespace ktl::dispatch::internal {

class concurrent_queue : public queue, boost::noncopyable {
  struct construct_key {
    explicit construct_key() = default;
  };

 public:
  // Makes the queue, with its reference counts in the same allocation, and
  // starts its first worker.  Idle workers look every `wait_slice_ms`
  // whether they are still needed.  Raises std::invalid_argument for a null
  // label and boost::thread_resource_error when the worker or its event
  // cannot be made.
  static std::shared_ptr<concurrent_queue> create(const char* label,
                                                  DWORD wait_slice_ms = kWorkerWaitSliceMs);

  concurrent_queue(construct_key, const char* label, DWORD wait_slice_ms);
  // Tasks still queued are deleted without running; workers end by
  // themselves once their current task is done.  Does not wait for them, so
  // it is safe on a worker too.
  ~concurrent_queue() override;

  void submit(task* job) override;
  // Tasks of this queue have no follow-on: always null.
  task* next_task(std::int32_t tag) override;

  LONG live_workers() const { return impl_->live_workers(); }
  LONG idle_workers() const { return impl_->idle_workers(); }
  std::size_t pending_tasks() const { return impl_->pending_tasks(); }

 private:
  std::shared_ptr<concurrent_queue_impl> impl_;
};

}  // namespace ktl::dispatch::internal
