#include "faults/fault_catalog.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "support/win/win.h"

#include <psapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winternl.h>

namespace kivo_faults {
namespace {

// The bytes a WINAPI (stdcall) function pops, from its declaration, so
// that a failing call returns with the stack as the real one leaves it.
template <typename F>
struct StackBytes;
// Matches only pointers to stdcall functions. The primary template above has no body, so a row for
// a function with another calling convention fails to compile instead of getting a wrong count.
template <typename R, typename... A>
struct StackBytes<R(__attribute__((stdcall)) *)(A...)> {
  // Each argument takes whole 4-byte stack slots, so its size is rounded up. SetFilePointerEx
  // takes a handle, a 64-bit distance, a pointer and a DWORD: 4 + 8 + 4 + 4 = 20 in a 32-bit
  // build. The leading 0 gives a function without parameters the value 0.
  static constexpr uint16_t value = (0 + ... + ((sizeof(A) + 3) & ~size_t{3}));
};

// The function serves twice: as text for the lookup and as a declared symbol for its stack size,
// so a misspelt name does not compile. The A or W must be written out, because the text is taken
// before macros expand: CreateFile would be stored as "CreateFile", which is not an exported name.
// The last 0 means that no errno value goes with the failure.
#define WINAPI_CALL(dll, function, failure, last_error) \
  {dll, #function, Failure::failure, StackBytes<decltype(&::function)>::value, last_error, 0}
// With the cdecl convention the caller clears the stack, so the function pops 0 bytes. The last
// error is 0 as well, as these functions report through errno. The name is only text here: the
// compiler does not notice a misspelling, and the row would simply not be found.
#define CRT_CALL(function, failure, error_number) {"msvcrt.dll", #function, Failure::failure, 0, 0, error_number}

constexpr char kAdvapi[] = "advapi32.dll";
constexpr char kKernel[] = "kernel32.dll";
constexpr char kShell[] = "shell32.dll";
constexpr char kUser[] = "user32.dll";
constexpr char kCrt[] = "msvcrt.dll";
constexpr char kOle[] = "ole32.dll";
constexpr char kNtdll[] = "ntdll.dll";

}  // namespace

const InjectedCall kInjectedCalls[] = {
    WINAPI_CALL(kAdvapi, ConvertSidToStringSidW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kAdvapi, ConvertStringSecurityDescriptorToSecurityDescriptorW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kAdvapi, GetTokenInformation, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kAdvapi, OpenProcessToken, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kAdvapi, RegCloseKey, kAccessDenied, 0),
    WINAPI_CALL(kAdvapi, RegDeleteKeyA, kAccessDenied, 0),
    WINAPI_CALL(kAdvapi, RegDeleteValueA, kAccessDenied, 0),
    WINAPI_CALL(kAdvapi, RegEnumKeyA, kAccessDenied, 0),
    WINAPI_CALL(kAdvapi, RegOpenKeyExA, kAccessDenied, 0),
    WINAPI_CALL(kAdvapi, RegOpenKeyExW, kAccessDenied, 0),
    WINAPI_CALL(kAdvapi, RegQueryInfoKeyA, kAccessDenied, 0),
    WINAPI_CALL(kAdvapi, RegQueryValueExA, kAccessDenied, 0),
    WINAPI_CALL(kAdvapi, RegQueryValueExW, kAccessDenied, 0),

    WINAPI_CALL(kKernel, AddVectoredExceptionHandler, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, AssignProcessToJobObject, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, CloseHandle, kZero, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, CompareStringOrdinal, kZero, ERROR_INVALID_PARAMETER),
    WINAPI_CALL(kKernel, CopyFileW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, CreateDirectoryW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, CreateEventA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, CreateFileW, kAllOnes, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, CreateJobObjectW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, CreateMutexA, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, OpenMutexA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, CreatePipe, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, CreateProcessW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, CreateSemaphoreA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, CreateThread, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, CreateToolhelp32Snapshot, kAllOnes, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, DeleteFileW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, DuplicateHandle, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, FindClose, kZero, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, FindFirstFileW, kAllOnes, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, FindNextFileW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, FormatMessageA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, FormatMessageW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, FreeLibrary, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetEnvironmentVariableA, kZero, ERROR_ENVVAR_NOT_FOUND),
    WINAPI_CALL(kKernel, GetEnvironmentStringsW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, GetEnvironmentVariableW, kZero, ERROR_ENVVAR_NOT_FOUND),
    WINAPI_CALL(kKernel, GetExitCodeProcess, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetFileAttributesW, kAllOnes, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetFileInformationByHandle, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetFileInformationByHandleEx, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetFinalPathNameByHandleW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, GetFullPathNameW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, GetFileType, kZero, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, GetFileSizeEx, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetHandleInformation, kZero, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, GetLongPathNameW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetModuleFileNameW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, GetModuleHandleA, kZero, ERROR_MOD_NOT_FOUND),
    WINAPI_CALL(kKernel, GetModuleHandleW, kZero, ERROR_MOD_NOT_FOUND),
    WINAPI_CALL(kKernel, GetProcAddress, kZero, ERROR_PROC_NOT_FOUND),
    WINAPI_CALL(kKernel, GetProcessAffinityMask, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetStdHandle, kAllOnes, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, GetSystemDirectoryW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, GetTempPathW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, GetThreadContext, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, GetThreadPriority, kPriorityError, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, K32GetModuleFileNameExW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, InitializeProcThreadAttributeList, kZero, ERROR_INVALID_PARAMETER),
    WINAPI_CALL(kKernel, LoadLibraryA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, LoadLibraryExW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, LoadLibraryW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, LocalFree, kFirstArgument, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, LockFileEx, kZero, ERROR_LOCK_VIOLATION),
    WINAPI_CALL(kKernel, MoveFileExW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, MultiByteToWideChar, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, OpenProcess, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, PeekNamedPipe, kZero, ERROR_BROKEN_PIPE),
    WINAPI_CALL(kKernel, Process32FirstW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, Process32NextW, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, ReadFile, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, ReadProcessMemory, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, ReleaseSemaphore, kZero, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, RemoveDirectoryW, kZero, ERROR_DIR_NOT_EMPTY),
    WINAPI_CALL(kKernel, ResetEvent, kZero, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, ResumeThread, kAllOnes, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SetDllDirectoryW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, SetEndOfFile, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SetEnvironmentVariableA, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, SetEnvironmentVariableW, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, SetEvent, kZero, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, SetFileInformationByHandle, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SetHandleInformation, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SetInformationJobObject, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SetFilePointerEx, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SetProcessAffinityMask, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SetThreadContext, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SetThreadPriority, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, SuspendThread, kAllOnes, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, TerminateProcess, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, TlsAlloc, kAllOnes, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, UnlockFileEx, kZero, ERROR_NOT_LOCKED),
    WINAPI_CALL(kKernel, UpdateProcThreadAttribute, kZero, ERROR_INVALID_PARAMETER),
    WINAPI_CALL(kKernel, VirtualProtect, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, VirtualQuery, kZero, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kKernel, WaitForMultipleObjects, kAllOnes, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, WaitForSingleObject, kAllOnes, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, WaitForSingleObjectEx, kAllOnes, ERROR_INVALID_HANDLE),
    WINAPI_CALL(kKernel, WideCharToMultiByte, kZero, ERROR_NOT_ENOUGH_MEMORY),
    WINAPI_CALL(kKernel, WriteFile, kZero, ERROR_DISK_FULL),

    WINAPI_CALL(kNtdll, NtCreateFile, kNtAccessDenied, 0),

    WINAPI_CALL(kShell, SHFileOperationW, kAccessDenied, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kShell, SHGetFolderPathW, kEFail, 0),
    WINAPI_CALL(kShell, SHGetPathFromIDListW, kZero, 0),
    WINAPI_CALL(kShell, SHGetSpecialFolderLocation, kEFail, 0),
    WINAPI_CALL(kShell, ShellExecuteA, kAccessDenied, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kShell, ShellExecuteW, kAccessDenied, ERROR_ACCESS_DENIED),
    WINAPI_CALL(kShell, ShellExecuteExW, kZero, ERROR_ACCESS_DENIED),

    WINAPI_CALL(kUser, MessageBoxA, kZero, ERROR_NOT_ENOUGH_MEMORY),

    CRT_CALL(malloc, kZero, ENOMEM),
    CRT_CALL(calloc, kZero, ENOMEM),
    CRT_CALL(realloc, kZero, ENOMEM),
    CRT_CALL(_strdup, kZero, ENOMEM),
    CRT_CALL(_onexit, kZero, ENOMEM),
    CRT_CALL(__getmainargs, kAllOnes, ENOMEM),
    CRT_CALL(_beginthreadex, kZero, EAGAIN),
    CRT_CALL(setlocale, kZero, 0),
    CRT_CALL(fopen, kZero, EACCES),
    CRT_CALL(fclose, kAllOnes, EIO),
    CRT_CALL(fflush, kAllOnes, EIO),
    CRT_CALL(fputc, kAllOnes, EIO),
    CRT_CALL(fputs, kAllOnes, EIO),
    CRT_CALL(fwrite, kZero, EIO),
    CRT_CALL(printf, kAllOnes, EIO),
    CRT_CALL(fprintf, kAllOnes, EIO),
    CRT_CALL(vfprintf, kAllOnes, EIO),
    CRT_CALL(_read, kAllOnes, EIO),
    CRT_CALL(_close, kAllOnes, EIO),
    CRT_CALL(_fdopen, kZero, EMFILE),
    CRT_CALL(_open_osfhandle, kAllOnes, EMFILE),
    CRT_CALL(_wchdir, kAllOnes, EACCES),
};
// Counted from the initializer, so a new row needs no change here. This has to stay below the
// table, where the size of the array is known.
const int kInjectedCallCount = static_cast<int>(std::size(kInjectedCalls));

namespace {

// The reasons are shared strings, so rows with the same ground give the same wording. A new row
// should reuse one only if it really holds for that function.
constexpr char kCannotFail[] = "cannot fail: it reads or sets the calling thread's or process's own state";
constexpr char kCriticalSection[] =
    "critical sections cannot fail since Windows Vista (TryEnter's FALSE means another thread holds it)";
constexpr char kNoFailure[] = "has no failure result: it returns nothing, or never returns";
constexpr char kPure[] = "pure computation on the caller's memory, with no failure result";
constexpr char kCallerError[] = "fails only on a caller's error (an invalid argument or index)";
// For imported variables such as _iob: the program reads them through the import and calls
// nothing, so there is no return value to replace.
constexpr char kData[] = "data, not a call";
// Here -1 can be an ordinary result: text too long for the buffer is cut and still ends in a null
// character.
constexpr char kTruncation[] =
    "with _TRUNCATE its -1 says the text was cut to the buffer, which the callers handle; other "
    "failures are caller errors";

}  // namespace

const ExcludedCall kExcludedCalls[] = {
    {kAdvapi, "IsWellKnownSid", kPure},
    {kKernel, "GetCommandLineW", kCannotFail},
    {kKernel, "GetLastError", kCannotFail},
    {kKernel, "SetLastError", kCannotFail},
    {kKernel, "GetCommandLineW", kCannotFail},
    {kKernel, "GetCurrentProcess", kCannotFail},
    {kKernel, "GetCurrentProcessId", kCannotFail},
    {kKernel, "GetCurrentThread", kCannotFail},
    {kKernel, "GetCurrentThreadId", kCannotFail},
    {kKernel, "GetTickCount", kCannotFail},
    {kKernel, "GetTickCount64", kCannotFail},
    {kKernel, "GetSystemTimeAsFileTime", kCannotFail},
    {kKernel, "GetStartupInfoA", kCannotFail},
    {kKernel, "IsDebuggerPresent", kCannotFail},
    {kKernel, "IsDBCSLeadByteEx", kPure},
    {kNtdll, "RtlNtStatusToDosError", kPure},
    {kKernel, "SetUnhandledExceptionFilter", kCannotFail},
    {kKernel, "Sleep", kNoFailure},
    {kKernel, "DeleteProcThreadAttributeList", kNoFailure},
    {kKernel, "ExitProcess", kNoFailure},
    {kKernel, "OutputDebugStringA", kNoFailure},
    {kKernel, "RaiseException", kNoFailure},
    {kKernel, "InitializeCriticalSection", kCriticalSection},
    {kKernel, "EnterCriticalSection", kCriticalSection},
    {kKernel, "LeaveCriticalSection", kCriticalSection},
    {kKernel, "DeleteCriticalSection", kCriticalSection},
    {kKernel, "TryEnterCriticalSection", kCriticalSection},
    {kKernel, "TlsGetValue", kCallerError},
    {kKernel, "RemoveVectoredExceptionHandler", kCallerError},
    {kKernel, "FreeEnvironmentStringsW", kCallerError},
    {kKernel, "TlsSetValue", kCallerError},
    {kOle, "CoTaskMemFree", kNoFailure},
    {kCrt, "free", kNoFailure},
    {kCrt, "abort", kNoFailure},
    {kCrt, "exit", kNoFailure},
    {kCrt, "_cexit", kNoFailure},
    {kCrt, "_amsg_exit", kNoFailure},
    {kCrt, "_endthreadex", kNoFailure},
    {kCrt, "_initterm", kNoFailure},
    {kCrt, "longjmp", kNoFailure},
    {kCrt, "__set_app_type", kNoFailure},
    {kCrt, "__setusermatherr", kNoFailure},
    {kCrt, "_setjmp3", kPure},
    {kCrt, "_errno", kCannotFail},
    {kCrt, "__p__acmdln", kCannotFail},
    {kCrt, "__p__commode", kCannotFail},
    {kCrt, "__p__fmode", kCannotFail},
    {kCrt, "localeconv", kCannotFail},
    {kCrt, "memchr", kPure},
    {kCrt, "memcmp", kPure},
    {kCrt, "memcpy", kPure},
    {kCrt, "memmove", kPure},
    {kCrt, "memset", kPure},
    {kCrt, "strchr", kPure},
    {kCrt, "strcmp", kPure},
    {kCrt, "strcoll", kPure},
    {kCrt, "strlen", kPure},
    {kCrt, "strncmp", kPure},
    {kCrt, "strncpy", kPure},
    {kCrt, "strstr", kPure},
    {kCrt, "strtol", kPure},
    {kCrt, "strxfrm", kPure},
    {kCrt, "strftime", kPure},
    {kCrt, "wcscoll", kPure},
    {kCrt, "wcsftime", kPure},
    {kCrt, "wcslen", kPure},
    {kCrt, "wcsxfrm", kPure},
    {kCrt, "towlower", kPure},
    {kCrt, "towupper", kPure},
    {kCrt, "iswctype", kPure},
    {kCrt, "atoi", kPure},
    {kCrt, "_ultoa", kPure},
    {kCrt, "strerror", kPure},
    {kCrt, "strncpy_s", kCallerError},
    {kCrt, "strncat_s", kCallerError},
    {kCrt, "signal", kCallerError},
    {kCrt, "_vsnprintf_s", kTruncation},
    {kCrt, "__initenv", kData},
    {kCrt, "__mb_cur_max", kData},
    {kCrt, "_iob", kData},
};
// Follows the table in the same way as the count of injected calls.
const int kExcludedCallCount = static_cast<int>(std::size(kExcludedCalls));

namespace {

// Works for both row types because it touches only their `dll` and `name` members; an entry type
// without these would not compile.
template <typename Entry>
const Entry* Find(const Entry* entries, int count, const char* dll, const char* name) {
  for (int i = 0; i < count; ++i) {
    // Windows ignores case in module names, but exported function names are case-sensitive. So
    // "KERNEL32.dll" with "CloseHandle" finds its row, while "closehandle" does not. The DLL has
    // to match too, and neither argument may be null. With duplicate rows the first one wins.
    if (_stricmp(entries[i].dll, dll) == 0 && std::strcmp(entries[i].name, name) == 0) return &entries[i];
  }
  // Null is an ordinary answer, meaning that this table has no such function, so callers must
  // check before using the row.
  return nullptr;
}

}  // namespace

// The row found lives as long as the program, so its address can be kept.
const InjectedCall* FindInjected(const char* dll, const char* name) {
  return Find(kInjectedCalls, kInjectedCallCount, dll, name);
}

// Null here does not mean that the call can be made to fail; only FindInjected tells that.
const ExcludedCall* FindExcluded(const char* dll, const char* name) {
  return Find(kExcludedCalls, kExcludedCallCount, dll, name);
}

uint32_t FailureResult(Failure failure, uint32_t first_argument) {
  switch (failure) {
    case Failure::kZero:
      return 0;
    case Failure::kAllOnes:
      return 0xFFFFFFFFu;
    case Failure::kAccessDenied:
      return ERROR_ACCESS_DENIED;
    case Failure::kEFail:
      return static_cast<uint32_t>(E_FAIL);
    case Failure::kFirstArgument:
      return first_argument;
    case Failure::kPriorityError:
      return THREAD_PRIORITY_ERROR_RETURN;
    case Failure::kNtAccessDenied:
      return 0xC0000022u;  // STATUS_ACCESS_DENIED
  }
  return 0;
}

}  // namespace kivo_faults
