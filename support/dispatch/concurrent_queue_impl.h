// The working part of a concurrent queue: a FIFO of pending tasks served by
// a pool of worker threads that grows when work arrives and no worker is
// free, and shrinks again after idle time.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include <boost/thread/mutex.hpp>

#include "support/dispatch/queue.h"
#include "support/dispatch/task.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace ktl::dispatch::internal {

// How long an idle worker waits for work before it decides whether to end.
inline constexpr DWORD kWorkerWaitSliceMs = 60000;

struct pending_task {
  // The queue to ask for a follow-on task once job has run; may be empty.
  std::shared_ptr<queue> owner;
  // Owned by the record until a worker takes it.
  task* job = nullptr;
  std::int32_t tag = 0;
};

// Always held through std::shared_ptr (make it with create); each worker
// holds a reference of its own.
class concurrent_queue_impl : public std::enable_shared_from_this<concurrent_queue_impl> {
  struct construct_key {
    explicit construct_key() = default;
  };

 public:
  // Makes the work event and starts the first worker.  Raises
  // boost::thread_resource_error when either cannot be made.
  static std::shared_ptr<concurrent_queue_impl> create(DWORD wait_slice_ms = kWorkerWaitSliceMs);

  concurrent_queue_impl(construct_key, DWORD wait_slice_ms);
  ~concurrent_queue_impl();
  concurrent_queue_impl(const concurrent_queue_impl&) = delete;
  concurrent_queue_impl& operator=(const concurrent_queue_impl&) = delete;

  // Appends a record and wakes one worker.  A null job raises
  // std::invalid_argument before anything is touched.  The job is owned by
  // the queue from here on, also when the append raises (it is then
  // deleted without running).
  void submit(const std::shared_ptr<queue>& owner, task* job);

  // Ends the workers and deletes the tasks still queued without running
  // them; a task already taken still runs to its end.  Does not wait.
  void stop() noexcept;

  // Snapshots for observers; they change under their feet.
  LONG live_workers() const;
  LONG idle_workers() const;
  std::size_t pending_tasks() const;

 private:
  // What one wait for work ended in.
  struct wait_outcome {
    bool timed_out;
    // The workers still waiting once this one stopped waiting.
    LONG others_waiting;
  };

  // The thread routine of every worker.  `parameter` is a heap-allocated
  // std::shared_ptr<concurrent_queue_impl> that the worker takes over, so
  // the implementation outlives the queue for as long as a worker runs.
  static DWORD WINAPI worker_loop(LPVOID parameter) noexcept;
  // Starts one worker thread; the thread handle is closed at once, the
  // worker is never joined.  Raises boost::thread_resource_error when the
  // thread cannot be made.
  void start_worker();

  // The loop of one worker; returns when the worker is to end.
  void serve();
  // Waits one slice for the work event, counted among the idle workers.
  wait_outcome wait_for_work();
  // Takes the front record under the lock, starting another worker first
  // when no other one waits, and wakes one more worker when records are
  // left.  False when there was nothing to take.
  bool take_next(pending_task& taken);
  // Runs the taken job and the follow-on tasks its owner gives.
  static void run_chain(pending_task& taken);

  mutable boost::mutex lock_;
  std::deque<pending_task> fifo_;  // guarded by lock_
  unique_handle work_event_;       // auto-reset
  volatile LONG live_workers_ = 0;
  volatile LONG idle_workers_ = 0;
  const DWORD wait_slice_ms_;
  std::atomic<bool> stopping_{false};
};

}  // namespace ktl::dispatch::internal

namespace ktl::dispatch::testing {
// Replaces CreateThread for the tests of a failed thread start only; null
// restores the real call.
using ThreadCreator = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                                      DWORD, LPDWORD);
void SetThreadCreator(ThreadCreator creator);
}  // namespace ktl::dispatch::testing
