// Which imported calls of the shipped programs the fault injection can make
// fail, and how each one fails, as the system reports that call's failure:
// its failure result, the thread's last error (Windows calls) or errno (the
// runtime's calls).  Every other import is listed with the reason it is
// left alone: it cannot fail, it fails only on a caller's error, it never
// returns, or it is data and not a call.
#pragma once

#include <cstdint>

namespace kivo_faults {

enum class Failure : uint8_t {
  kZero,            // FALSE, NULL, a length or count of 0
  kAllOnes,         // INVALID_HANDLE_VALUE, INVALID_FILE_ATTRIBUTES, WAIT_FAILED, (DWORD)-1, -1, EOF
  kAccessDenied,    // ERROR_ACCESS_DENIED as the result: a registry LSTATUS, SHFileOperation's code,
                    // ShellExecute's SE_ERR_ACCESSDENIED
  kEFail,           // E_FAIL
  kFirstArgument,   // LocalFree gives back the memory it could not free
  kPriorityError,   // THREAD_PRIORITY_ERROR_RETURN
  kNtAccessDenied,  // STATUS_ACCESS_DENIED, the NTSTATUS result of ntdll's calls
};

struct InjectedCall {
  const char* dll;
  const char* name;
  Failure failure;
  // What the callee takes off the stack: the size of a WINAPI call's
  // arguments; 0 for the runtime's calls, whose caller does.
  uint16_t stack_bytes;
  uint32_t last_error;  // set on failure; 0 leaves it
  int error_number;     // errno set on failure; 0 leaves it
};

struct ExcludedCall {
  const char* dll;
  const char* name;
  const char* reason;
};

extern const InjectedCall kInjectedCalls[];
extern const int kInjectedCallCount;
extern const ExcludedCall kExcludedCalls[];
extern const int kExcludedCallCount;

// The entry for an import, matched on the DLL's name without regard to case
// and on the function's exactly; null when the catalog does not list it.
const InjectedCall* FindInjected(const char* dll, const char* name);
const ExcludedCall* FindExcluded(const char* dll, const char* name);

// The value a failing call of that kind returns; `first_argument` is the
// call's first argument, for kFirstArgument.
uint32_t FailureResult(Failure failure, uint32_t first_argument);

}  // namespace kivo_faults
