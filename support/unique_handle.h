// Move-only owners for what the system hands out and expects back: handles,
// keys, memory, C files, find handles and modules, each released on every
// path by its owner.  No owner disturbs the thread's last-error value when
// it releases, so that a caller about to report a failure still sees its
// cause.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "support/win.h"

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

template <typename Handle, auto Close, auto Invalid>
struct handle_closer {
  struct pointer {
    // The empty value as the platform defines it, an integer made a pointer
    // (INVALID_HANDLE_VALUE is -1), which a template argument can carry only
    // as the integer.
    static Handle empty() {
      return reinterpret_cast<Handle>(Invalid);  // NOLINT(performance-no-int-to-ptr): the platform's empty value
    }
    Handle value = empty();
    pointer() = default;
    pointer(Handle h) : value(h) {}
    pointer(std::nullptr_t) {}
    explicit operator bool() const { return value != empty(); }
    friend bool operator==(pointer a, pointer b) { return a.value == b.value; }
    friend bool operator!=(pointer a, pointer b) { return a.value != b.value; }
    // std::unique_ptr compares with nullptr; without these the comparison
    // is ambiguous between the ones above and the raw handle's.
    friend bool operator==(pointer a, std::nullptr_t) { return !a; }
    friend bool operator!=(pointer a, std::nullptr_t) { return static_cast<bool>(a); }
    operator Handle() const { return value; }
  };
  void operator()(pointer p) const {
    const last_error_keeper keep;
    Close(p.value);
  }
};

template <typename Handle, auto Close, auto Invalid = 0>
using unique_any = std::unique_ptr<Handle, handle_closer<Handle, Close, Invalid>>;

// For memory and other objects that std::unique_ptr holds by pointer.
template <auto Release>
struct pointer_releaser {
  template <typename T>
  void operator()(T* p) const {
    const last_error_keeper keep;
    Release(p);
  }
};

inline void close_handle(HANDLE h) { ::CloseHandle(h); }
inline void close_key(HKEY k) { ::RegCloseKey(k); }
inline void close_find(HANDLE h) { ::FindClose(h); }
inline void free_module(HMODULE m) { ::FreeLibrary(m); }
inline void free_malloc(void* p) { std::free(p); }
inline void free_cotaskmem(void* p) { ::CoTaskMemFree(p); }
inline void free_hlocal(void* p) { ::LocalFree(p); }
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
using unique_malloc_ptr = std::unique_ptr<T, pointer_releaser<free_malloc>>;
template <typename T>
using unique_cotaskmem_ptr = std::unique_ptr<T, pointer_releaser<free_cotaskmem>>;
template <typename T>
using unique_hlocal_ptr = std::unique_ptr<T, pointer_releaser<free_hlocal>>;
// A C runtime file descriptor (_open_osfhandle): -1 when empty.
using unique_fd = unique_any<int, close_fd, -1>;
// A C runtime file from fopen or _fdopen.
using unique_file = std::unique_ptr<std::FILE, pointer_releaser<close_file>>;

// `path` below `root` opened with `access`; empty when the registry refuses
// (the cause is not kept: callers only go on or log a fixed line).
inline unique_hkey OpenKey(HKEY root, const char* path, REGSAM access) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(root, path, 0, access, &key) != ERROR_SUCCESS) return unique_hkey();
  return unique_hkey(key);
}
inline unique_hkey OpenKey(HKEY root, const wchar_t* path, REGSAM access) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) return unique_hkey();
  return unique_hkey(key);
}

}  // namespace ktl
