#include "support/out_of_memory.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <cxxabi.h>

#include "support/log.h"
#include "support/log_file.h"
#include "support/out_of_memory_text.h"
#include "support/win.h"

namespace {

// The code of a run that is stopped: the caller's until StopWhenOutOfMemory
// names one.
volatile unsigned g_exit_code = 2;
// About what the threads runtime asks for a thread's record.
constexpr size_t kProbeSize = 256;

// Where the main thread's exception state is, kept so that the question is
// not left out as having no effect.
void* volatile g_exception_state = nullptr;

void OnAllocationFailure() { kivo::StopOutOfMemory(); }

void OnAbortWhilePreparing(int) { kivo::StopOutOfMemory(); }

}  // namespace

void kivo::StopWhenOutOfMemory(unsigned exit_code) noexcept {
  g_exit_code = exit_code;
  std::set_new_handler(OnAllocationFailure);
  // A start with no memory at all stops here, before the runtime's set-up
  // below would meet the failure unchecked.
  void* probe = std::malloc(kProbeSize);
  if (probe == nullptr) StopOutOfMemory();
  std::free(probe);
  // The threads runtime makes the main thread's record on its first
  // question about it, and dereferences that allocation unchecked.
  (void)std::this_thread::get_id();
  // The first throw on a thread makes the thread's exception state, a
  // thread-local block of the runtime's own, whose allocation ends the
  // process through abort() when it fails: made here, where such an end is
  // the out-of-memory stop, a throw on the error path later needs none.
  // (The unwind tables that a first throw sorts need no memory: without it
  // they are searched unsorted.)
  const auto previous = std::signal(SIGABRT, OnAbortWhilePreparing);
  g_exception_state = abi::__cxa_get_globals();
  (void)std::signal(SIGABRT, previous);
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
