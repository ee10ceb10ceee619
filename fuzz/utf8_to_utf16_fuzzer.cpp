// Utf8ToUtf16 on any bytes: it matches a plain model of its decoding steps,
// its three ways of being called agree, it reads nothing past the end (the
// input sits in an exact-size heap block under ASan), and on well-formed
// text it agrees with iconv and comes back unchanged through Utf16ToUtf8.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "support/text/text.h"
#include "unicode_reference.h"

namespace {

// The decoding steps one by one, on indices: a lead byte's marker bits are
// tested with a mask that moves five bits per continuation byte, in 32-bit
// arithmetic.  A sequence that the end cuts short gives one U+FFFD and ends
// the text.
std::u16string ReferenceDecode(const unsigned char* bytes, size_t n) {
  std::u16string out;
  size_t i = 0;
  while (i < n) {
    const uint32_t c = bytes[i];
    i += 1;
    uint32_t cp;
    if (c < 0x80) {
      cp = c;
    } else {
      if (i == n) {
        out.push_back(0xFFFD);
        break;
      }
      uint32_t value = (c << 6) | (bytes[i] & 0x3Fu);
      i += 1;
      uint32_t mask = 0x800;
      bool cut_short = false;
      while ((value & mask) != 0) {
        if (i == n) {
          cut_short = true;
          break;
        }
        value = (value << 6) | (bytes[i] & 0x3Fu);
        i += 1;
        mask = mask << 5;
      }
      if (cut_short) {
        out.push_back(0xFFFD);
        break;
      }
      cp = mask == 0 ? value : (value & (mask - 1));
    }
    if (cp <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(cp));
    } else if (cp <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(0xFFFD);
    }
  }
  return out;
}

fuzz::Iconv& Utf8ToUtf16Le() {
  static fuzz::Iconv converter("UTF-16LE", "UTF-8");
  return converter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::string bytes(text, size);

  const std::u16string decoded = Utf8ToUtf16(text, static_cast<int>(size));
  fuzz::CheckEqual(decoded, ReferenceDecode(data, size), "decoding follows the steps");
  fuzz::CheckEqual(Utf8ToUtf16(bytes), decoded, "string form decodes the same bytes");

  // Length -1: up to the first NUL, from a block that ends with that NUL.
  const size_t until_nul = bytes.find('\0') == std::string::npos ? size : bytes.find('\0');
  std::unique_ptr<char[]> terminated(new char[until_nul + 1]);
  std::memcpy(terminated.get(), text, until_nul);
  terminated[until_nul] = '\0';
  fuzz::CheckEqual(Utf8ToUtf16(terminated.get(), -1), ReferenceDecode(data, until_nul),
                   "length -1 stops at the first NUL");

  const bool well_formed = fuzz::IsWellFormedUtf8(bytes);
  std::string standard;
  const bool iconv_accepts = Utf8ToUtf16Le().Convert(text, size, &standard);
  fuzz::Check(well_formed == iconv_accepts, "well-formedness as iconv sees it");
  if (well_formed) {
    fuzz::CheckEqual(decoded, fuzz::FromUtf16Le(standard), "well-formed text decodes as iconv does");
    fuzz::CheckEqual(Utf16ToUtf8(decoded.data(), static_cast<int>(decoded.size())), bytes,
                     "well-formed text survives the round trip");
  }
  return 0;
}
