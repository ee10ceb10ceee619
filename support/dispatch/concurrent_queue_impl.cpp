#include "support/dispatch/concurrent_queue_impl.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/system/error_code.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/lock_guard.hpp>

#include "support/log/log.h"

namespace ktl::dispatch::internal {
namespace {

constexpr SIZE_T kDefaultStackSize = 0;
constexpr DWORD kRunAtOnce = 0;
constexpr BOOL kAutoReset = FALSE;
constexpr BOOL kNotSignalled = FALSE;

std::atomic<testing::ThreadCreator> g_thread_creator{nullptr};

boost::thread_resource_error ResourceError(const char* call, DWORD error) {
  return boost::thread_resource_error(
      static_cast<int>(boost::system::errc::resource_unavailable_try_again),
      std::string("ktl::dispatch::internal: ") + call + " failed with error " + std::to_string(error));
}

LONG Read(const volatile LONG& count) {
  return ::InterlockedCompareExchange(const_cast<volatile LONG*>(&count), 0, 0);
}

void LogFailure(const char* what_failed, const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    LogPrintf("%s: %s", what_failed, e.what());
  } catch (...) {
    LogPrintf("%s.", what_failed);
  }
}

// A task that raises must not take its worker, or the process, with it.
void RunAndDelete(task* job) noexcept {
  std::unique_ptr<task> owned(job);
  try {
    owned->run();
  } catch (...) {
    LogFailure("A dispatch task raised an exception", std::current_exception());
  }
}

task* NextTask(queue& owner, std::int32_t tag) noexcept {
  try {
    return owner.next_task(tag);
  } catch (...) {
    LogFailure("A dispatch queue could not give a follow-on task", std::current_exception());
    return nullptr;
  }
}

// What `step` raised, if anything, so that it can be logged later, outside
// the lock.
template <typename Step>
std::exception_ptr FailureOf(Step step) noexcept {
  try {
    step();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

void DeleteJobs(std::deque<pending_task>& records) noexcept {
  for (pending_task& record : records) {
    delete record.job;
    record.job = nullptr;
  }
  records.clear();
}

}  // namespace

std::shared_ptr<concurrent_queue_impl> concurrent_queue_impl::create(DWORD wait_slice_ms) {
  auto impl = std::make_shared<concurrent_queue_impl>(construct_key{}, wait_slice_ms);
  impl->start_worker();
  return impl;
}

concurrent_queue_impl::concurrent_queue_impl(construct_key, DWORD wait_slice_ms)
    : work_event_(::CreateEventA(nullptr, kAutoReset, kNotSignalled, nullptr)),
      wait_slice_ms_(wait_slice_ms) {
  if (!work_event_) throw ResourceError("CreateEventA", ::GetLastError());
}

// Only reached once no worker holds a reference, so no lock is needed.
concurrent_queue_impl::~concurrent_queue_impl() { DeleteJobs(fifo_); }

void concurrent_queue_impl::submit(const std::shared_ptr<queue>& owner, task* job) {
  if (!job) throw std::invalid_argument("ktl::dispatch::internal::concurrent_queue_impl::submit");
  std::unique_ptr<task> owned(job);
  {
    boost::lock_guard<boost::mutex> guard(lock_);
    fifo_.push_back(pending_task{owner, job, 0});
    (void)owned.release();
  }
  ::SetEvent(work_event_.get());
}

void concurrent_queue_impl::stop() noexcept {
  stopping_ = true;
  std::deque<pending_task> left;
  try {
    boost::lock_guard<boost::mutex> guard(lock_);
    left.swap(fifo_);
  } catch (...) {
    // The records stay where they are; the destructor deletes them.
  }
  // Each worker that sees the stop passes this wake-up on to the next.
  ::SetEvent(work_event_.get());
  DeleteJobs(left);
}

LONG concurrent_queue_impl::live_workers() const { return Read(live_workers_); }
LONG concurrent_queue_impl::idle_workers() const { return Read(idle_workers_); }

std::size_t concurrent_queue_impl::pending_tasks() const {
  boost::lock_guard<boost::mutex> guard(lock_);
  return fifo_.size();
}

DWORD WINAPI concurrent_queue_impl::worker_loop(LPVOID parameter) noexcept {
  std::shared_ptr<concurrent_queue_impl> impl;
  {
    std::unique_ptr<std::shared_ptr<concurrent_queue_impl>> handed(
        static_cast<std::shared_ptr<concurrent_queue_impl>*>(parameter));
    impl = std::move(*handed);
  }
  ::InterlockedIncrement(&impl->live_workers_);
  try {
    impl->serve();
  } catch (...) {
    LogFailure("A dispatch worker ended early", std::current_exception());
  }
  ::InterlockedDecrement(&impl->live_workers_);
  return 0;
}

void concurrent_queue_impl::start_worker() {
  auto reference = std::make_unique<std::shared_ptr<concurrent_queue_impl>>(shared_from_this());
  testing::ThreadCreator creator = g_thread_creator.load();
  if (!creator) creator = ::CreateThread;
  DWORD thread_id = 0;
  const unique_handle thread(
      creator(nullptr, kDefaultStackSize, worker_loop, reference.get(), kRunAtOnce, &thread_id));
  if (!thread) throw ResourceError("CreateThread", ::GetLastError());
  // The worker owns its reference from here on.
  (void)reference.release();
}

void concurrent_queue_impl::serve() {
  while (!stopping_) {
    const wait_outcome waited = wait_for_work();
    if (stopping_) break;
    if (waited.timed_out) {
      // Two waiting workers are enough to take the next submissions at once.
      if (waited.others_waiting > 1) return;
      continue;
    }
    pending_task taken;
    if (take_next(taken)) run_chain(taken);
  }
  // Each worker that sees the stop passes the wake-up on to the next.
  ::SetEvent(work_event_.get());
}

concurrent_queue_impl::wait_outcome concurrent_queue_impl::wait_for_work() {
  ::InterlockedIncrement(&idle_workers_);
  const DWORD waited = ::WaitForSingleObject(work_event_.get(), wait_slice_ms_);
  const LONG others_waiting = ::InterlockedDecrement(&idle_workers_);
  return {waited == WAIT_TIMEOUT, others_waiting};
}

bool concurrent_queue_impl::take_next(pending_task& taken) {
  bool more = false;
  std::exception_ptr start_failure;
  {
    boost::lock_guard<boost::mutex> guard(lock_);
    // Another worker took the work, or the wake-up was left over from an
    // earlier signal; a stopping queue hands out nothing more.
    if (fifo_.empty() || stopping_) return false;
    // Keep one worker ready for the next submission while this one runs.
    if (Read(idle_workers_) == 0) start_failure = FailureOf([this] { start_worker(); });
    taken = std::move(fifo_.front());
    fifo_.pop_front();
    more = !fifo_.empty();
  }
  if (start_failure) LogFailure("Could not start another dispatch worker", start_failure);
  // The records left go to one more waiting worker.
  if (more) ::SetEvent(work_event_.get());
  return true;
}

void concurrent_queue_impl::run_chain(pending_task& taken) {
  task* job = taken.job;
  taken.job = nullptr;
  while (job) {
    RunAndDelete(job);
    if (!taken.owner) break;
    job = NextTask(*taken.owner, taken.tag);
  }
  taken.owner.reset();
}

}  // namespace ktl::dispatch::internal

namespace ktl::dispatch::testing {
void SetThreadCreator(ThreadCreator creator) { internal::g_thread_creator = creator; }
}  // namespace ktl::dispatch::testing
