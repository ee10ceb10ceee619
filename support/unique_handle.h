// Move-only owners for Windows handles, closed on every path.
#pragma once

#include <memory>
#include <type_traits>

#include "support/win.h"

namespace ktl {

// Closes a handle without disturbing the thread's last-error value, so that
// a caller that is about to report a failure still sees its cause.
template <typename Handle, auto Close, auto Invalid>
struct handle_closer {
  struct pointer {
    Handle value = reinterpret_cast<Handle>(Invalid);
    pointer() = default;
    pointer(Handle h) : value(h) {}
    pointer(std::nullptr_t) {}
    explicit operator bool() const { return value != reinterpret_cast<Handle>(Invalid); }
    friend bool operator==(pointer a, pointer b) { return a.value == b.value; }
    friend bool operator!=(pointer a, pointer b) { return a.value != b.value; }
    // std::unique_ptr compares with nullptr; without these the comparison
    // is ambiguous between the ones above and the raw handle's.
    friend bool operator==(pointer a, std::nullptr_t) { return !a; }
    friend bool operator!=(pointer a, std::nullptr_t) { return static_cast<bool>(a); }
    operator Handle() const { return value; }
  };
  void operator()(pointer p) const {
    const DWORD last_error = ::GetLastError();
    Close(p.value);
    ::SetLastError(last_error);
  }
};

template <typename Handle, auto Close, auto Invalid = 0>
using unique_any = std::unique_ptr<Handle, handle_closer<Handle, Close, Invalid>>;

inline void close_handle(HANDLE h) { ::CloseHandle(h); }
inline void close_key(HKEY k) { ::RegCloseKey(k); }

// Processes, threads, events, mutexes: null when empty.
using unique_handle = unique_any<HANDLE, close_handle>;
// Toolhelp snapshots and files: INVALID_HANDLE_VALUE when empty.
using unique_hfile = unique_any<HANDLE, close_handle, -1>;
using unique_hkey = unique_any<HKEY, close_key>;

}  // namespace ktl
