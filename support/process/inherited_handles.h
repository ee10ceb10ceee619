// The attribute list that limits what a started process inherits to the
// handles named in it (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), as
// CreateProcessW reads it from STARTUPINFOEXW: none of the starter's other
// inheritable handles (its standard handles, say) reach the child.
#pragma once

#include <vector>

#include "support/win/win.h"

namespace kivo {

class InheritedHandles {
 public:
  // No handles: no list, and the child is to inherit nothing.  A handle
  // named twice is listed once, since the system refuses it twice.
  explicit InheritedHandles(std::vector<HANDLE> handles);
  ~InheritedHandles();
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool empty() const { return handles_.empty(); }
  // ERROR_SUCCESS, or the system's error when the list could not be made.
  DWORD error() const { return error_; }
  // Null when empty.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace kivo
