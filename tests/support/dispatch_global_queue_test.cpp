/*
 * Follows the process-wide queue from start-up through its first task. StartGlobalQueue comes
 * first, then global_queue must give the same object on each call. The worker counters and the
 * system's thread count are checked before any work and again after one task, each against a count
 * taken before start-up.
 */
#include "support/dispatch/global_queue.h"

#include <memory>

#include <gtest/gtest.h>

#include "support/dispatch/concurrent_queue.h"
#include "support/startup.h"
#include "tests/support/dispatch_test_support.h"

namespace {

using ktl::dispatch::internal::concurrent_queue;
using ktl::dispatch::internal::global_queue;

// One sequence in one process: the global queue is made once per process
// and never goes away, so its steps cannot be separate, fresh cases.
TEST(GlobalQueueTest, StartUpMakesOneQueueWithOneWorkerThatGrowsOnWork) {
  const int threads_before = dispatch_test::ThreadsBeforeQueues();

  kivo::StartGlobalQueue();
  auto& first = global_queue();
  auto& second = global_queue();
  EXPECT_EQ(&first, &second);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->label(), "global");
  // The worker counters are read through the concrete type, so the cast must succeed before the
  // steps below.
  const auto queue = std::dynamic_pointer_cast<concurrent_queue>(first);
  ASSERT_TRUE(queue);

  {
    SCOPED_TRACE("before any work: exactly one worker, waiting");
    // The worker may still be starting, so this waits; the exact checks after it rely on that.
    EXPECT_TRUE(dispatch_test::WaitUntil([&] { return queue->idle_workers() == 1; }));
    EXPECT_EQ(queue->live_workers(), 1);
    EXPECT_EQ(dispatch_test::ThreadsOfThisProcess(), threads_before + 1);
  }
  {
    SCOPED_TRACE("one task: the worker starts a second one before running it");
    dispatch_test::Probe probe;
    first->submit(new dispatch_test::ProbeTask(probe));
    EXPECT_TRUE(dispatch_test::WaitUntil([&] { return probe.Deleted(); }));
    EXPECT_EQ(probe.runs_when_deleted, 1);
    EXPECT_TRUE(dispatch_test::WaitUntil([&] { return queue->idle_workers() == 2; }));
    EXPECT_EQ(queue->live_workers(), 2);
    EXPECT_TRUE(dispatch_test::WaitForThreadCount(threads_before + 2));
  }
}

}  // namespace
