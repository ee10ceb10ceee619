#include "support/dispatch/global_queue.h"

#include "support/dispatch/concurrent_queue.h"

namespace ktl::dispatch::internal {
namespace {

constexpr int kGlobalQueueSlots = 3;
constexpr int kGlobalQueueSlot = 1;

// Never freed: the queue must outlive every static destructor that might
// still submit work.
std::shared_ptr<queue>* g_table = nullptr;

}  // namespace

std::shared_ptr<queue>& global_queue() {
  if (!g_table) g_table = new std::shared_ptr<queue>[kGlobalQueueSlots];
  std::shared_ptr<queue>& slot = g_table[kGlobalQueueSlot];
  if (!slot) slot = concurrent_queue::create("global");
  return slot;
}

}  // namespace ktl::dispatch::internal
