/*
 * Wraps the worker pool of concurrent_queue_impl as a dispatch queue: creation starts the first
 * worker, submissions pass straight through, and destruction stops the pool without joining
 * threads.
 */
#include "support/dispatch/concurrent_queue.h"

#include <stdexcept>

namespace ktl::dispatch::internal {
namespace {

// Checked before the base's std::string is built, which must not receive null.
const char* CheckedLabel(const char* label) {
  if (!label) throw std::invalid_argument("ktl::dispatch::internal::concurrent_queue::create");
  return label;
}

}  // namespace

std::shared_ptr<concurrent_queue> concurrent_queue::create(const char* label, DWORD wait_slice_ms) {
  return std::make_shared<concurrent_queue>(construct_key{}, label, wait_slice_ms);
}

concurrent_queue::concurrent_queue(construct_key, const char* label, DWORD wait_slice_ms)
    : queue(CheckedLabel(label)), impl_(concurrent_queue_impl::create(wait_slice_ms)) {}

concurrent_queue::~concurrent_queue() { impl_->stop(); }

// With an empty owner, run_chain ends after this job instead of asking next_task.
void concurrent_queue::submit(task* job) { impl_->submit(std::shared_ptr<queue>(), job); }

task* concurrent_queue::next_task(std::int32_t) { return nullptr; }

}  // namespace ktl::dispatch::internal
