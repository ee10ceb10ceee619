// Utf16ToUtf8 on any code units (the input's bytes in little-endian pairs):
// it matches a plain model of its encoding steps, its output is always
// well-formed UTF-8, length -1 stops at the first NUL unit, and on
// well-formed UTF-16 it agrees with iconv and comes back unchanged through
// Utf8ToUtf16.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "support/text/text.h"
#include "unicode_reference.h"

namespace {

void AppendReferenceUtf8(uint32_t cp, std::string* out) {
  auto put = [out](uint32_t byte) { out->push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// The encoding steps one by one: a lone low surrogate and a high surrogate
// at the end become U+FFFD; a high surrogate takes the next unit with it,
// as a pair or, when that unit is no low surrogate, under one U+FFFD.
std::string ReferenceEncode(const char16_t* units, size_t n) {
  std::string out;
  size_t i = 0;
  while (i < n) {
    const uint32_t u = units[i];
    i += 1;
    uint32_t cp = u;
    if (fuzz::IsLowSurrogate(u)) {
      cp = 0xFFFD;
    } else if (fuzz::IsHighSurrogate(u)) {
      if (i == n) {
        cp = 0xFFFD;
      } else {
        const uint32_t u2 = units[i];
        i += 1;
        cp = fuzz::IsLowSurrogate(u2) ? 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00) : 0xFFFD;
      }
    }
    AppendReferenceUtf8(cp, &out);
  }
  return out;
}

fuzz::Iconv& Utf16LeToUtf8() {
  static fuzz::Iconv converter("UTF-8", "UTF-16LE");
  return converter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string wide =
      fuzz::FromUtf16Le(std::string(reinterpret_cast<const char*>(data), size));
  const size_t n = wide.size();
  // An exact-size heap block, so that a read past the end is caught.
  std::unique_ptr<char16_t[]> units(new char16_t[n == 0 ? 1 : n]);
  std::copy(wide.begin(), wide.end(), units.get());

  const std::string encoded = Utf16ToUtf8(units.get(), static_cast<int>(n));
  fuzz::CheckEqual(encoded, ReferenceEncode(units.get(), n), "encoding follows the steps");
  fuzz::Check(fuzz::IsWellFormedUtf8(encoded), "the encoder writes well-formed UTF-8 only");

  const size_t until_nul = wide.find(u'\0') == std::u16string::npos ? n : wide.find(u'\0');
  std::unique_ptr<char16_t[]> terminated(new char16_t[until_nul + 1]);
  std::copy(wide.begin(), wide.begin() + until_nul, terminated.get());
  terminated[until_nul] = u'\0';
  fuzz::CheckEqual(Utf16ToUtf8(terminated.get(), -1), ReferenceEncode(units.get(), until_nul),
                   "length -1 stops at the first NUL unit");

  if (fuzz::IsWellFormedUtf16(wide)) {
    std::string standard;
    const std::string le = fuzz::ToUtf16Le(wide);
    fuzz::Check(Utf16LeToUtf8().Convert(le.data(), le.size(), &standard),
                "iconv accepts well-formed UTF-16");
    fuzz::CheckEqual(encoded, standard, "well-formed UTF-16 encodes as iconv does");
    fuzz::CheckEqual(Utf8ToUtf16(encoded), wide, "well-formed UTF-16 survives the round trip");
  }
  return 0;
}
