#include "support/win/scope_exit.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

TEST(ScopeExitTest, RunsOnEveryWayOutUnlessReleased) {
  const struct {
    const char* label;
    std::function<void(ktl::scope_exit<std::function<void()>>&)> body;
    int runs;
  } cases[] = {
      {"the end of the scope", [](auto&) {}, 1},
      {"an exception", [](auto&) { throw std::runtime_error("out"); }, 1},
      {"released", [](auto& guard) { guard.release(); }, 0},
      {"released, then an exception", [](auto& guard) {
         guard.release();
         throw std::runtime_error("out");
       }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int runs = 0;
    try {
      ktl::scope_exit<std::function<void()>> guard([&runs] { ++runs; });
      c.body(guard);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, c.runs);
  }
}

}  // namespace
