/*
 * Checks the life of a concurrent_queue's worker pool with real threads: growth, shrinking, order
 * of tasks, raising tasks, destruction and refused threads. Tests submit ProbeTasks, hold them on
 * their workers with Gates, and read the Probes once the tasks are deleted. The queue's own
 * counters are compared with the thread count that the system reports. The fixture takes that
 * count before a test makes its queue and expects it again afterwards, so a worker left behind by
 * a test fails it.
 */
#include "support/dispatch/concurrent_queue.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include "tests/support/dispatch_test_support.h"

namespace {

using dispatch_test::Gate;
using dispatch_test::Probe;
using dispatch_test::ProbeTask;
using dispatch_test::WaitUntil;
using ktl::dispatch::internal::concurrent_queue;

// Short enough that idle workers decide many times during a test.
constexpr DWORD kShortSliceMs = 20;

// Deletion is the last thing a task records in its probe, so once this holds the other fields are
// final and no task refers to the probes any more. An empty list counts as deleted, which the rows
// without tasks rely on.
bool AllDeleted(const std::vector<Probe>& probes) {
  for (const Probe& probe : probes) {
    if (!probe.Deleted()) return false;
  }
  return true;
}

// The two counters are read one after the other while workers may change them, so the pair is
// polled until both match.
bool WaitForIdlePool(const concurrent_queue& queue, LONG workers) {
  return WaitUntil([&] { return queue.live_workers() == workers && queue.idle_workers() == workers; });
}

// A thread handle becomes signalled when its thread ends, so a zero wait that times out means the
// thread is running. An id that can no longer be opened gives false.
bool ThreadStillRuns(DWORD thread_id) {
  const ktl::unique_handle thread(::OpenThread(SYNCHRONIZE, FALSE, thread_id));
  return thread && ::WaitForSingleObject(thread.get(), 0) == WAIT_TIMEOUT;
}

// Every queue of a test is gone by its end, and so must be its workers.
class ConcurrentQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { threads_before_ = dispatch_test::ThreadsBeforeQueues(); }
  // Runs after the test body's locals are destroyed, so the queues they held have been released by
  // then.
  void TearDown() override {
    EXPECT_TRUE(dispatch_test::WaitForThreadCount(threads_before_))
        << dispatch_test::ThreadsOfThisProcess() << " threads, " << threads_before_ << " before";
  }
  int threads_before_ = 0;
};

TEST_F(ConcurrentQueueTest, CallerErrorsRaiseBeforeAnythingChanges) {
  const auto queue = concurrent_queue::create("caller errors");
  // The first worker may still be starting when create returns; without this wait the counter
  // checks below could fail by chance.
  ASSERT_TRUE(WaitForIdlePool(*queue, 1));

  try {
    queue->submit(nullptr);
    ADD_FAILURE() << "a null task was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "ktl::dispatch::internal::concurrent_queue_impl::submit");
  }
  EXPECT_EQ(queue->pending_tasks(), 0u);
  EXPECT_EQ(queue->live_workers(), 1);
  EXPECT_EQ(queue->idle_workers(), 1);

  EXPECT_THROW(concurrent_queue::create(nullptr), std::invalid_argument);
}

// The pool grows by one worker for each task taken while no other worker
// waits, and shrinks, one time-out at a time, to two waiting workers; a
// pool that never grew keeps its single worker.
TEST_F(ConcurrentQueueTest, PoolGrowsWithBusyWorkersAndShrinksToTwoWhenIdle) {
  const struct {
    const char* label;
    int held_tasks;
    LONG settled_workers;
  } cases[] = {
      {"no work", 0, 1},
      {"one task", 1, 2},
      {"four tasks at once", 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto queue = concurrent_queue::create(c.label, kShortSliceMs);
    ASSERT_TRUE(WaitForIdlePool(*queue, 1));

    Gate release;
    std::vector<Probe> probes(c.held_tasks);
    // One gate for each task, so that the loop knows when that very task is on a worker.
    std::vector<Gate> started(c.held_tasks);
    for (int i = 0; i < c.held_tasks; ++i) {
      queue->submit(new ProbeTask(probes[i], [&, i] {
        started[i].Open();
        release.Wait();
      }));
      // Waiting here before the next submit gives each task its own worker in turn, so the peak
      // does not depend on timing.
      ASSERT_TRUE(started[i].Wait());
    }
    // Each held task keeps one worker busy while one more waits: four held tasks give five live
    // workers, one of them idle.
    const LONG peak = c.held_tasks + 1;
    EXPECT_TRUE(WaitUntil([&] { return queue->live_workers() == peak && queue->idle_workers() == 1; }))
        << "live " << queue->live_workers() << ", idle " << queue->idle_workers();
    EXPECT_TRUE(dispatch_test::WaitForThreadCount(threads_before_ + peak));

    release.Open();
    EXPECT_TRUE(WaitUntil([&] { return AllDeleted(probes); }));
    EXPECT_TRUE(WaitForIdlePool(*queue, c.settled_workers))
        << "live " << queue->live_workers() << ", idle " << queue->idle_workers();
    // Many more time-outs: the pool must not shrink below its floor.
    ::Sleep(25 * kShortSliceMs);
    // The sleep was 25 slices of 20 ms, so half a second has gone by without work.
    EXPECT_EQ(queue->live_workers(), c.settled_workers);
    EXPECT_EQ(queue->idle_workers(), c.settled_workers);
    EXPECT_TRUE(dispatch_test::WaitForThreadCount(threads_before_ + c.settled_workers));
    // The queue must go inside the row, since the next row compares thread counts with the same
    // starting number.
    queue.reset();
    ASSERT_TRUE(dispatch_test::WaitForThreadCount(threads_before_));
  }
}

// Every task runs once and is deleted on its worker right after its run;
// each worker takes tasks in the order they were submitted.
TEST_F(ConcurrentQueueTest, BurstsFromOneOrManySubmittersRunEveryTaskOnce) {
  const struct {
    const char* label;
    int submitters;
    int tasks_each;
  } cases[] = {
      {"one submitter", 1, 300},
      {"eight submitters at once", 8, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto queue = concurrent_queue::create(c.label);
    const int total = c.submitters * c.tasks_each;
    std::vector<Probe> probes(total);

    std::mutex taken_lock;
    // Tasks on different workers write here, hence the lock. The checks read it without one
    // because by then every task has been deleted.
    std::map<DWORD, std::vector<std::pair<int, int>>> taken_by_worker;
    // Holds the submitters back until all of them exist, so that their bursts overlap.
    Gate go;
    std::vector<std::thread> submitters;
    for (int s = 0; s < c.submitters; ++s) {
      submitters.emplace_back([&, s] {
        go.Wait();
        for (int n = 0; n < c.tasks_each; ++n) {
          // Gives each task a probe of its own: with 250 tasks each, submitter 2's task 5 uses
          // probe 505.
          queue->submit(new ProbeTask(probes[s * c.tasks_each + n], [&, s, n] {
            std::lock_guard<std::mutex> guard(taken_lock);
            taken_by_worker[::GetCurrentThreadId()].emplace_back(s, n);
          }));
        }
      });
    }
    go.Open();
    for (auto& t : submitters) t.join();
    ASSERT_TRUE(WaitUntil([&] { return AllDeleted(probes); }));

    int not_once = 0, deleted_before_run = 0, deleted_elsewhere = 0;
    for (const Probe& p : probes) {
      if (p.runs != 1 || p.deletions != 1) ++not_once;
      if (p.runs_when_deleted != 1) ++deleted_before_run;
      if (p.delete_thread != p.run_thread) ++deleted_elsewhere;
    }
    EXPECT_EQ(not_once, 0);
    EXPECT_EQ(deleted_before_run, 0);
    EXPECT_EQ(deleted_elsewhere, 0);

    // Only the order within one submitter is fixed. A worker that takes (0,3), (1,0), (0,5) is in
    // order, and the gap is fine because another worker may have taken (0,4); (0,5) before (0,3)
    // counts as one error.
    int out_of_order = 0;
    for (const auto& [worker, taken] : taken_by_worker) {
      std::map<int, int> last_of_submitter;
      for (const auto& [s, n] : taken) {
        auto it = last_of_submitter.find(s);
        if (it != last_of_submitter.end() && it->second > n) ++out_of_order;
        last_of_submitter[s] = n;
      }
    }
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(queue->pending_tasks(), 0u);
  }
}

TEST_F(ConcurrentQueueTest, TaskThatRaisesIsDeletedAndLaterTasksStillRun) {
  const struct {
    const char* label;
    std::function<void()> body;
  } cases[] = {
      {"standard exception", [] { throw std::runtime_error("task failed"); }},
      {"any other exception", [] { throw 42; }},
  };
  // Both rows share the queue, so the second one also shows that it outlived the first exception.
  const auto queue = concurrent_queue::create("raising tasks");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Probe raising, later;
    queue->submit(new ProbeTask(raising, c.body));
    queue->submit(new ProbeTask(later));
    EXPECT_TRUE(WaitUntil([&] { return raising.Deleted() && later.Deleted(); }));
    // The probe counts a run before the body starts, so it shows 1 although the body raised.
    EXPECT_EQ(raising.runs_when_deleted, 1);
    EXPECT_EQ(later.runs_when_deleted, 1);
    // The exception must not have ended the worker that ran the task.
    EXPECT_TRUE(ThreadStillRuns(raising.run_thread));
  }
}

// Work still queued when the queue goes is deleted without running; work
// already taken finishes; the workers end and touch nothing freed.
TEST_F(ConcurrentQueueTest, DestroyingTheQueueEndsItsWorkersAndDeletesQueuedTasks) {
  const struct {
    const char* label;
    int held_tasks;
  } cases[] = {
      {"idle queue", 0},
      {"busy queue with a backlog", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto queue = concurrent_queue::create(c.label);
    ASSERT_TRUE(WaitForIdlePool(*queue, 1));

    Gate release;
    std::vector<Probe> probes(c.held_tasks);
    // Nothing waits for these tasks to start, so how many are taken and how many are still queued
    // at the reset is left open.
    for (Probe& probe : probes) queue->submit(new ProbeTask(probe, [&] { release.Wait(); }));
    // Comes before the gate opens, so tasks already taken are still blocked: a destructor that
    // waited for them would hang until their waits timed out.
    queue.reset();
    release.Open();

    EXPECT_TRUE(WaitUntil([&] { return AllDeleted(probes); }));
    int wrong = 0;
    for (const Probe& p : probes) {
      // Two histories are right: never run (0 and 0) or run once and then deleted (1 and 1).
      if (p.deletions != 1 || p.runs > 1 || p.runs_when_deleted != p.runs) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(dispatch_test::WaitForThreadCount(threads_before_));
  }
}

// The last reference may go inside a task, so the queue is destroyed on
// one of its own workers; waiting there for the workers would never end.
TEST_F(ConcurrentQueueTest, QueueReleasedByItsOwnTaskEndsCleanly) {
  std::shared_ptr<concurrent_queue> queue = concurrent_queue::create("released by its task");
  Probe probe;
  Gate done;
  // The task owns a reference of its own; the lambda is mutable so that it can drop it.
  queue->submit(new ProbeTask(probe, [held = queue, &done]() mutable {
    held.reset();
    done.Open();
  }));
  // Which of the two releases comes last depends on timing, and either order has to end cleanly.
  queue.reset();
  EXPECT_TRUE(done.Wait());
  // The worker deletes the task after its body returns, when the queue may already be gone.
  EXPECT_TRUE(WaitUntil([&] { return probe.Deleted(); }));
}

// A seam: the platform cannot be made to refuse a thread on demand.
HANDLE WINAPI RefuseThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// Refuses new threads for one scope. The destructor takes the refusal back even when an ASSERT
// leaves the scope early, so later tests get their workers.
class ThreadRefusal {
 public:
  ThreadRefusal() { ktl::dispatch::testing::SetThreadCreator(RefuseThread); }
  ~ThreadRefusal() { ktl::dispatch::testing::SetThreadCreator(nullptr); }
};

TEST_F(ConcurrentQueueTest, RefusedFirstWorkerRaisesInsteadOfMakingAQueueThatNeverRuns) {
  ThreadRefusal refusal;
  EXPECT_THROW(concurrent_queue::create("no worker"), boost::thread_resource_error);
}

TEST_F(ConcurrentQueueTest, RefusedExtraWorkerStillRunsTheTask) {
  const auto queue = concurrent_queue::create("no extra worker");
  ASSERT_TRUE(WaitForIdlePool(*queue, 1));
  Probe first;
  {
    // Begins only once the first worker waits; any earlier and create itself would raise, as in
    // the test above.
    ThreadRefusal refusal;
    queue->submit(new ProbeTask(first));
    ASSERT_TRUE(WaitUntil([&] { return first.Deleted(); }));
  }
  EXPECT_EQ(first.runs_when_deleted, 1);
  EXPECT_TRUE(WaitForIdlePool(*queue, 1));

  Probe second;
  // With threads allowed again, the next task makes up for the refused growth and the pool settles
  // at two.
  queue->submit(new ProbeTask(second));
  EXPECT_TRUE(WaitUntil([&] { return second.Deleted(); }));
  EXPECT_TRUE(WaitForIdlePool(*queue, 2));
}

}  // namespace
