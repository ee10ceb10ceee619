// A text made of two literals at compile time, for names built from other
// fixed names.  No <windows.h> here.
#pragma once

#include <cstddef>

namespace kivo {

template <size_t N>
struct JoinedText {
  char text[N];
};

template <size_t A, size_t B>
constexpr JoinedText<A + B - 1> JoinText(const char (&a)[A], const char (&b)[B]) {
  JoinedText<A + B - 1> joined{};
  for (size_t i = 0; i + 1 < A; ++i) joined.text[i] = a[i];
  for (size_t i = 0; i < B; ++i) joined.text[A - 1 + i] = b[i];
  return joined;
}

}  // namespace kivo
