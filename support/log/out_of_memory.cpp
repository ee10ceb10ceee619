#include "support/log/out_of_memory.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <cxxabi.h>

#include "support/log/log_file.h"
#include "support/log/log_lock.h"
#include "support/log/out_of_memory_text.h"
#include "support/win/win.h"

namespace {

// The code of a run that is stopped: the caller's until StopWhenOutOfMemory
// names one.
volatile unsigned g_exit_code = 2;
// Memory held from the start and given back at the first failed
// allocation, which is then tried again: a failure that passes costs
// nothing, one that stays finds the reserve gone and stops the run.
constexpr size_t kReserveSize = 64 * 1024;
void* volatile g_reserve = nullptr;
// Where the main thread's exception state is, kept so that the question is
// not left out as having no effect.
void* volatile g_exception_state = nullptr;

void OnAllocationFailure() {
  void* reserve = ::InterlockedExchangePointer(const_cast<void**>(&g_reserve), nullptr);
  if (reserve == nullptr) kivo::StopOutOfMemory();
  std::free(reserve);
}

// While the runtime's lazy set-up is done ahead of its use, an allocation
// of its own that fails ends in abort() or, where it is not checked, in an
// access violation: either is that failure.
void OnAbortWhilePreparing(int) { kivo::StopOutOfMemory(); }

LONG CALLBACK OnFaultWhilePreparing(EXCEPTION_POINTERS* fault) {
  if (fault->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) kivo::StopOutOfMemory();
  return EXCEPTION_CONTINUE_SEARCH;
}

// The threads runtime makes the main thread's record on its first question
// about it; the first throw on a thread makes the thread's exception state,
// a thread-local block of the runtime's.  Made here, a throw on the error
// path later needs neither.  (The unwind tables that a first throw sorts
// need no memory: without it they are searched unsorted.)
void PrepareErrorPath() {
  void* fault_handler = ::AddVectoredExceptionHandler(1, OnFaultWhilePreparing);
  // Its one failure is a failed allocation of its entry: memory has run out
  // already, and the set-up below would meet that unguarded.
  if (fault_handler == nullptr) kivo::StopOutOfMemory();
  const auto previous = std::signal(SIGABRT, OnAbortWhilePreparing);
  (void)std::this_thread::get_id();
  g_exception_state = abi::__cxa_get_globals();
  (void)std::signal(SIGABRT, previous);
  ::RemoveVectoredExceptionHandler(fault_handler);
}

}  // namespace

void kivo::StopWhenOutOfMemory(unsigned exit_code) noexcept {
  g_exit_code = exit_code;
  std::set_new_handler(OnAllocationFailure);
  // A start with no memory at all stops here.
  g_reserve = std::malloc(kReserveSize);
  if (g_reserve == nullptr) StopOutOfMemory();
  PrepareErrorPath();
}

void kivo::StopOutOfMemory() noexcept {
  char line[kOutOfMemoryLineSize];
  const size_t length = FormatOutOfMemoryLine(line, LogElapsedMilliseconds(), ::GetCurrentThreadId());
  // Under the log's lock (re-entrant, and made without the heap when the
  // heap has nothing), so that no other thread's line is cut by this one.
  LogLock();
  // The lines before it come first: the runtime's buffer of standard
  // output goes out without allocating.
  (void)std::fflush(stdout);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  // The log file too, which writes from static buffers: the prefix, then
  // the text.
  if (kivo::LogFileIsOpen()) {
    char* text = std::strstr(line, kOutOfMemoryText);
    if (text != nullptr) *text = '\0';
    kivo::LogFileAddPrefix(line);
    kivo::LogFileEndLine(kOutOfMemoryText, nullptr);
  }
  ::ExitProcess(g_exit_code);
}
