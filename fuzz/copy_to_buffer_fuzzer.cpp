// CopyToBuffer on any text and range size.  The input's first byte moves the
// range size around the text's length (so "fits exactly" and "one too long"
// come up all the time), the rest is the text, NULs included.  The range is
// an exact-size heap block filled with a pattern:
// - when the text and its NUL fit, the text and a NUL are written and every
//   byte after them keeps its pattern;
// - otherwise std::overflow_error with the exact message, and no byte of the
//   range is touched.  A range of size 0 has no room even for the NUL.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "support/text/copy_to_buffer.h"

namespace {

char Pattern(size_t at) { return static_cast<char>(0xA5 ^ (at * 7)); }

std::string OverflowMessage(size_t length, long long room) {
  return "The string operation tried to stuff " + std::to_string(length) +
         " elements where only " + std::to_string(room) + " would fit.";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const long long wanted = static_cast<long long>(text.size()) + static_cast<int8_t>(data[0]);
  const size_t range_size = wanted < 0 ? 0 : static_cast<size_t>(wanted);

  std::unique_ptr<char[]> range(new char[range_size]);
  for (size_t i = 0; i < range_size; ++i) range[i] = Pattern(i);
  const long long room = static_cast<long long>(range_size) - 1;
  const bool fits = static_cast<long long>(text.size()) <= room;

  std::string expected(range_size, '\0');
  for (size_t i = 0; i < range_size; ++i) expected[i] = Pattern(i);
  if (fits) {
    expected.replace(0, text.size(), text);
    expected[text.size()] = '\0';
  }

  bool threw = false;
  try {
    CopyToBuffer(range.get(), range.get() + range_size, text);
  } catch (const std::overflow_error& error) {
    threw = true;
    fuzz::CheckEqual(std::string(error.what()), OverflowMessage(text.size(), room),
                     "the overflow message");
  } catch (...) {
    fuzz::Fail("only std::overflow_error is thrown");
  }
  fuzz::Check(threw == !fits, "throws exactly when the text and its NUL do not fit");
  fuzz::CheckEqual(std::string(range.get(), range_size), expected,
                   "the text and a NUL, nothing else written");
  return 0;
}
