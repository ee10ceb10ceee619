// Cleanup that has no owner of its own, run when the scope is left on any
// path, an exception included, unless released first.
#pragma once

#include <utility>

namespace ktl {

template <typename Cleanup>
class scope_exit {
 public:
  explicit scope_exit(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~scope_exit() {
    if (armed_) cleanup_();
  }
  scope_exit(const scope_exit&) = delete;
  scope_exit& operator=(const scope_exit&) = delete;

  // The way out that keeps what the cleanup would undo.
  void release() { armed_ = false; }

 private:
  Cleanup cleanup_;
  bool armed_ = true;
};

}  // namespace ktl
