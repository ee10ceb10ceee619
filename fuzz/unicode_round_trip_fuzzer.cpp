// Well-formed text made from the input: code points drawn from the four
// UTF-8 length classes (surrogates left out), turned into UTF-8 and UTF-16 by
// iconv.  Both conversions must give exactly iconv's other form.  Random
// bytes are rarely well-formed beyond ASCII; this target makes every input
// well-formed, so the multi-byte paths are fuzzed all the time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "support/text/text.h"
#include "unicode_reference.h"

namespace {

struct Range {
  uint32_t first;
  uint32_t count;
};

// One code point per four input bytes: the first picks the class and, with
// bit 2, one of the class's two edges (bit 3 says which); the other three
// give the offset inside the class.
std::u32string CodePoints(const uint8_t* data, size_t size) {
  static constexpr Range kClasses[] = {
      {0x0, 0x80}, {0x80, 0x780}, {0x800, 0x10000 - 0x800 - 0x800}, {0x10000, 0x100000}};
  std::u32string points;
  for (size_t i = 0; i < size; i += 4) {
    const uint8_t pick = data[i];
    const Range& range = kClasses[pick & 3];
    uint32_t offset = 0;
    for (size_t k = 1; k < 4; ++k) offset = (offset << 8) | (i + k < size ? data[i + k] : 0);
    if ((pick & 4) != 0) offset = (pick & 8) != 0 ? range.count - 1 : 0;
    uint32_t cp = range.first + offset % range.count;
    if ((pick & 3) == 2 && cp >= 0xD800) cp += 0x800;  // over the surrogates
    points.push_back(cp);
  }
  return points;
}

std::string Utf32Le(const std::u32string& points) {
  std::string bytes;
  for (char32_t cp : points) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(cp >> shift));
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Iconv to_utf8("UTF-8", "UTF-32LE");
  static fuzz::Iconv to_utf16("UTF-16LE", "UTF-32LE");

  const std::string utf32 = Utf32Le(CodePoints(data, size));
  std::string utf8;
  std::string utf16_bytes;
  fuzz::Check(to_utf8.Convert(utf32.data(), utf32.size(), &utf8), "iconv makes UTF-8");
  fuzz::Check(to_utf16.Convert(utf32.data(), utf32.size(), &utf16_bytes), "iconv makes UTF-16");
  const std::u16string utf16 = fuzz::FromUtf16Le(utf16_bytes);

  fuzz::CheckEqual(Utf8ToUtf16(utf8), utf16, "UTF-8 decodes to iconv's UTF-16");
  fuzz::CheckEqual(Utf16ToUtf8(utf16.data(), static_cast<int>(utf16.size())), utf8,
                   "UTF-16 encodes to iconv's UTF-8");
  return 0;
}
