// The abstract dispatch queue.  Queues are shared between their callers and
// their workers, so they are only ever held through std::shared_ptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/dispatch/mouth.h"
#include "support/dispatch/task.h"

namespace ktl::dispatch::internal {

class queue : public mouth<queue>, public std::enable_shared_from_this<queue> {
 public:
  // Hands a task to the queue, which owns it from here on, even when submit
  // raises: the task is then deleted without running.
  virtual void submit(task* job) = 0;
  // Asked by a worker, right after a task owned by this queue has run, for
  // a follow-on task to run on the same worker; null for none.
  virtual task* next_task(std::int32_t tag) = 0;
  virtual ~queue() = default;

  const std::string& label() const { return label_; }

 protected:
  explicit queue(std::string label) : label_(std::move(label)) {}
  queue(const queue&) = delete;
  queue& operator=(const queue&) = delete;

 private:
  std::string label_;
};

}  // namespace ktl::dispatch::internal
