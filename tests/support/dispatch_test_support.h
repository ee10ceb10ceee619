// What the dispatch tests share: probes that record how a task was run and
// deleted, a gate that holds tasks on their worker, and waits with generous
// bounds (conditions, never durations, are what the tests assert).
#pragma once

#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "common/processes.h"
#include "support/dispatch/task.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace dispatch_test {

using kivo_test::kGenerousWaitMs;
using kivo_test::WaitUntil;

// The threads of this process as the system lists them, so that a worker
// that only claims to have ended is caught.
inline int ThreadsOfThisProcess() { return kivo_test::ThreadCount(::GetCurrentProcessId()); }

// GoogleTest starts a watcher thread the first time a thread uses its
// per-thread state (SCOPED_TRACE does), so a count to compare against is
// taken after that.
inline int ThreadsBeforeQueues() {
  { SCOPED_TRACE("starts GoogleTest's watcher of this thread"); }
  return ThreadsOfThisProcess();
}

inline bool WaitForThreadCount(int expected) {
  return WaitUntil([expected] { return ThreadsOfThisProcess() == expected; });
}

// A manual-reset event: once open, every task waiting on it goes on.
class Gate {
 public:
  Gate() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  void Open() { ::SetEvent(event_.get()); }
  bool Wait(DWORD timeout_ms = kGenerousWaitMs) const {
    return ::WaitForSingleObject(event_.get(), timeout_ms) == WAIT_OBJECT_0;
  }

 private:
  ktl::unique_handle event_;
};

struct Probe {
  volatile LONG runs = 0;
  volatile LONG deletions = 0;
  LONG runs_when_deleted = -1;
  DWORD run_thread = 0;
  DWORD delete_thread = 0;

  bool Deleted() const { return deletions > 0; }
};

// Records its runs and its deletion in a Probe; `body` runs inside run()
// and may raise or block.
class ProbeTask : public ktl::dispatch::internal::task {
 public:
  explicit ProbeTask(Probe& probe, std::function<void()> body = {})
      : probe_(probe), body_(std::move(body)) {}
  ~ProbeTask() override {
    probe_.runs_when_deleted = probe_.runs;
    probe_.delete_thread = ::GetCurrentThreadId();
    ::InterlockedIncrement(&probe_.deletions);
  }
  void run() override {
    probe_.run_thread = ::GetCurrentThreadId();
    ::InterlockedIncrement(&probe_.runs);
    if (body_) body_();
  }

 private:
  Probe& probe_;
  std::function<void()> body_;
};

}  // namespace dispatch_test
