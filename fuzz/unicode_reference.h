// Independent yardsticks for the text conversions: well-formedness by the
// table of well-formed UTF-8 byte sequences, and glibc's iconv as a standard
// converter for well-formed text.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"

namespace fuzz {

// Well-formed UTF-8: the byte ranges of each sequence length, which exclude
// overlong forms, surrogates and code points above U+10FFFF.
inline bool IsWellFormedUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  auto in = [&](size_t at, unsigned lo, unsigned hi) { return at < n && p[at] >= lo && p[at] <= hi; };
  while (i < n) {
    const unsigned c = p[i];
    if (c <= 0x7F) {
      i += 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!in(i + 1, 0x80, 0xBF)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = c == 0xED ? 0x9F : 0xBF;
      if (!in(i + 1, lo, hi) || !in(i + 2, 0x80, 0xBF)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
      if (!in(i + 1, lo, hi) || !in(i + 2, 0x80, 0xBF) || !in(i + 3, 0x80, 0xBF)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

inline bool IsHighSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Well-formed UTF-16: every high surrogate is followed by a low one, and
// every low one follows a high one.
inline bool IsWellFormedUtf16(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLowSurrogate(text[i])) return false;
    if (IsHighSurrogate(text[i])) {
      if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

// One iconv conversion, opened once per target.  Convert() gives false where
// iconv refuses the input as ill-formed.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) Fail("iconv_open");
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool Convert(const void* in, size_t in_bytes, std::string* out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out->assign(4 * in_bytes + 16, '\0');
    char* src = const_cast<char*>(static_cast<const char*>(in));
    char* dst = &(*out)[0];
    size_t src_left = in_bytes;
    size_t dst_left = out->size();
    const size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
    if (rc == static_cast<size_t>(-1)) {
      if (errno == EILSEQ || errno == EINVAL) return false;
      Fail("iconv");
    }
    out->resize(out->size() - dst_left);
    return true;
  }

 private:
  iconv_t cd_;
};

inline std::u16string FromUtf16Le(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

inline std::string ToUtf16Le(const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

}  // namespace fuzz
