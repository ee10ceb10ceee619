// What a fuzz target does when a property does not hold: it prints what it
// expected and what it got, in hex, and aborts, so that libFuzzer keeps the
// input as a crash and a replay fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace fuzz {

// The input up to its first NUL, as the C string a narrow entry point
// gets, in a buffer of exactly its size, so that the sanitizers see a read
// past the terminator.
struct CText {
  CText(const uint8_t* data, size_t size)
      : text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size)),
        copy(new char[text.size() + 1]) {
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
  }
  const char* c_str() const { return copy.get(); }

  std::string text;
  std::unique_ptr<char[]> copy;
};

template <typename Char>
void PrintHex(const char* label, const std::basic_string<Char>& text) {
  std::fprintf(stderr, "  %s (%zu):", label, text.size());
  for (Char c : text) {
    if (sizeof(Char) == 1) {
      std::fprintf(stderr, " %02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      std::fprintf(stderr, " %04X", static_cast<unsigned>(c));
    }
  }
  std::fprintf(stderr, "\n");
}

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

template <typename Char>
void CheckEqual(const std::basic_string<Char>& actual, const std::basic_string<Char>& expected,
                const char* what) {
  if (actual == expected) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  PrintHex("actual  ", actual);
  PrintHex("expected", expected);
  std::abort();
}

inline void CheckSame(long long actual, long long expected, const char* what) {
  if (actual == expected) return;
  std::fprintf(stderr, "property failed: %s\n  actual   %lld\n  expected %lld\n", what, actual,
               expected);
  std::abort();
}

}  // namespace fuzz
