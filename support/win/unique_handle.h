// Move-only owners for what the system hands out and expects back: handles,
// keys, memory, C files, find handles and modules, each released on every
// path by its owner.  No owner disturbs the thread's last-error value when
// it releases, so that a caller about to report a failure still sees its
// cause.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

#include "support/win/win.h"

#include <io.h>
#include <objbase.h>

namespace ktl {

// Keeps the thread's last-error value from its construction and puts it
// back when it goes, whatever ran in between.
class last_error_keeper {
 public:
  last_error_keeper() : error_(::GetLastError()) {}
  ~last_error_keeper() { ::SetLastError(error_); }
  last_error_keeper(const last_error_keeper&) = delete;
  last_error_keeper& operator=(const last_error_keeper&) = delete;

 private:
  DWORD error_;
};

// One owner for everything the system hands out and expects back: `Handle`
// is the raw type, `Close` gives it back and `Invalid` is the empty value as
// an integer (0, or -1 for INVALID_HANDLE_VALUE), which a template argument
// can carry where the pointer itself cannot be.  Releasing an old value
// (reset, put, assignment, destruction) keeps the thread's last error.
template <typename Handle, auto Close, auto Invalid = 0>
class unique_any {
 public:
  using pointer = Handle;

  unique_any() = default;
  explicit unique_any(Handle value) : value_(value) {}
  // Implicit, so that `return nullptr;` gives an empty owner.
  unique_any(std::nullptr_t) {}
  unique_any(unique_any&& other) noexcept : value_(other.release()) {}
  unique_any& operator=(unique_any&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  ~unique_any() { reset(); }

  static Handle empty() {
    return reinterpret_cast<Handle>(Invalid);  // NOLINT(performance-no-int-to-ptr): the platform's empty value
  }
  Handle get() const { return value_; }
  explicit operator bool() const { return value_ != empty(); }
  friend bool operator==(const unique_any& owner, std::nullptr_t) { return !owner; }
  friend bool operator!=(const unique_any& owner, std::nullptr_t) { return static_cast<bool>(owner); }
  template <typename H = Handle, std::enable_if_t<std::is_pointer_v<H> && !std::is_void_v<std::remove_pointer_t<H>>, int> = 0>
  H operator->() const {
    return value_;
  }

  void reset(Handle value = empty()) {
    const Handle old = value_;
    value_ = value;
    if (old == empty()) return;
    const last_error_keeper keep;
    Close(old);
  }
  [[nodiscard]] Handle release() {
    const Handle value = value_;
    value_ = empty();
    return value;
  }
  // For an out-parameter: the old value released, the address for the call
  // to fill.  `Api(owner.put())` in place of a raw local handed over after.
  Handle* put() {
    reset();
    return &value_;
  }

 private:
  Handle value_ = empty();
};

inline void close_handle(HANDLE h) { ::CloseHandle(h); }
inline void close_key(HKEY k) { ::RegCloseKey(k); }
inline void close_find(HANDLE h) { ::FindClose(h); }
inline void free_module(HMODULE m) { ::FreeLibrary(m); }
inline void free_malloc(void* p) { std::free(p); }
inline void free_cotaskmem(void* p) { ::CoTaskMemFree(p); }
inline void free_hlocal(void* p) { ::LocalFree(p); }
inline void free_environment_strings(wchar_t* p) { ::FreeEnvironmentStringsW(p); }
// A caller that needs to know whether the last writes reached the file
// closes it itself; an owner has no one to tell.
inline void close_file(std::FILE* f) { static_cast<void>(std::fclose(f)); }
inline void close_fd(int fd) { ::_close(fd); }

// Processes, threads, events, mutexes: null when empty.
using unique_handle = unique_any<HANDLE, close_handle>;
// Toolhelp snapshots and files: INVALID_HANDLE_VALUE when empty.
using unique_hfile = unique_any<HANDLE, close_handle, -1>;
using unique_hkey = unique_any<HKEY, close_key>;
// FindFirstFile's handles: INVALID_HANDLE_VALUE when empty.
using unique_hfind = unique_any<HANDLE, close_find, -1>;
using unique_hmodule = unique_any<HMODULE, free_module>;

// Memory from malloc, from CoTaskMemAlloc (the shell's item lists) and from
// LocalAlloc (FormatMessage's FORMAT_MESSAGE_ALLOCATE_BUFFER).
template <typename T>
using unique_malloc_ptr = unique_any<T*, free_malloc>;
template <typename T>
using unique_cotaskmem_ptr = unique_any<T*, free_cotaskmem>;
template <typename T>
using unique_hlocal_ptr = unique_any<T*, free_hlocal>;
// GetEnvironmentStringsW's block.
using unique_environment_strings = unique_any<wchar_t*, free_environment_strings>;
// A C runtime file descriptor (_open_osfhandle): -1 when empty.
using unique_fd = unique_any<int, close_fd, -1>;
// A C runtime file from fopen or _fdopen.
using unique_file = unique_any<std::FILE*, close_file>;

// Both handles of a started process, owned together from the call that
// fills them (`CreateProcessW(..., started.put())`); the thread's handle is
// closed before the process's.  Either can be handed on as an owner.
class unique_process_information {
 public:
  unique_process_information() = default;
  unique_process_information(unique_process_information&& other) noexcept
      : info_(std::exchange(other.info_, PROCESS_INFORMATION{})) {}
  unique_process_information& operator=(unique_process_information&& other) noexcept {
    if (this != &other) {
      reset();
      info_ = std::exchange(other.info_, PROCESS_INFORMATION{});
    }
    return *this;
  }
  unique_process_information(const unique_process_information&) = delete;
  unique_process_information& operator=(const unique_process_information&) = delete;
  ~unique_process_information() { reset(); }

  HANDLE process() const { return info_.hProcess; }
  HANDLE thread() const { return info_.hThread; }
  DWORD process_id() const { return info_.dwProcessId; }
  explicit operator bool() const { return info_.hProcess != nullptr; }

  void reset() {
    const PROCESS_INFORMATION old = std::exchange(info_, PROCESS_INFORMATION{});
    const last_error_keeper keep;
    if (old.hThread != nullptr) ::CloseHandle(old.hThread);
    if (old.hProcess != nullptr) ::CloseHandle(old.hProcess);
  }
  // For CreateProcessW's last argument: what was held closed, the
  // structure for the call to fill.
  PROCESS_INFORMATION* put() {
    reset();
    return &info_;
  }
  [[nodiscard]] unique_handle take_process() { return unique_handle(std::exchange(info_.hProcess, nullptr)); }
  [[nodiscard]] unique_handle take_thread() { return unique_handle(std::exchange(info_.hThread, nullptr)); }

 private:
  PROCESS_INFORMATION info_ = {};
};

// A key as the registry opened it: `status` is what it answered, and `key`
// is empty unless that is ERROR_SUCCESS.
struct opened_key {
  LSTATUS status = ERROR_SUCCESS;
  unique_hkey key;
  explicit operator bool() const { return status == ERROR_SUCCESS; }
};

// `path` below `root` opened with `access`.
inline opened_key OpenKey(HKEY root, const char* path, REGSAM access) {
  opened_key opened;
  opened.status = ::RegOpenKeyExA(root, path, 0, access, opened.key.put());
  if (opened.status != ERROR_SUCCESS) opened.key.reset();
  return opened;
}
inline opened_key OpenKey(HKEY root, const wchar_t* path, REGSAM access) {
  opened_key opened;
  opened.status = ::RegOpenKeyExW(root, path, 0, access, opened.key.put());
  if (opened.status != ERROR_SUCCESS) opened.key.reset();
  return opened;
}

}  // namespace ktl
