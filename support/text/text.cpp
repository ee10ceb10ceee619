#include "support/text/text.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kLastOneUnitCodePoint = 0xFFFF;
constexpr uint32_t kFirstPairCodePoint = 0x10000;
constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr unsigned kSurrogateBits = 10;
constexpr uint32_t kSurrogateMask = 0x3FF;
// A UTF-8 sequence: a lead byte that says its length, then bytes of six bits
// each behind the tag 10.
constexpr uint32_t kFirstTwoByteCodePoint = 0x80;
constexpr uint32_t kFirstThreeByteCodePoint = 0x800;
constexpr uint32_t kFirstFourByteCodePoint = 0x10000;
constexpr uint32_t kTwoByteLead = 0xC0;
constexpr uint32_t kThreeByteLead = 0xE0;
constexpr uint32_t kFourByteLead = 0xF0;
constexpr uint32_t kContinuationTag = 0x80;
constexpr unsigned kContinuationBits = 6;
constexpr uint32_t kContinuationMask = 0x3F;
// Set in a 32-bit word of UTF-8 bytes, or of two UTF-16 units, wherever a
// byte or unit is not ASCII.
constexpr uint32_t kNonAsciiBytes = 0x80808080u;
constexpr uint32_t kNonAsciiUnits = 0xFF80FF80u;
static_assert(sizeof(kivo::WideChar) == 2, "UTF-16 units are two bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word-wise copies expect little-endian");

size_t WideLength(const kivo::WideChar* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Appends one code point as UTF-16; `out` has room for two units.
kivo::WideChar* AppendUtf16(uint32_t cp, kivo::WideChar* out) {
  if (cp <= kLastOneUnitCodePoint) {
    *out++ = static_cast<kivo::WideChar>(cp);
  } else if (cp <= kMaxCodePoint) {
    cp -= kFirstPairCodePoint;
    *out++ = static_cast<kivo::WideChar>(kHighSurrogateFirst + (cp >> kSurrogateBits));
    *out++ = static_cast<kivo::WideChar>(kLowSurrogateFirst + (cp & kSurrogateMask));
  } else {
    *out++ = static_cast<kivo::WideChar>(kReplacementCharacter);
  }
  return out;
}

// The six bits of `cp` from bit `shift` on, as a continuation byte.
char ContinuationByte(uint32_t cp, unsigned shift) {
  return static_cast<char>(kContinuationTag | ((cp >> shift) & kContinuationMask));
}

// Appends one code point as UTF-8; `out` has room for four bytes.
char* AppendUtf8(uint32_t cp, char* out) {
  if (cp < kFirstTwoByteCodePoint) {
    *out++ = static_cast<char>(cp);
  } else if (cp < kFirstThreeByteCodePoint) {
    *out++ = static_cast<char>(kTwoByteLead | (cp >> kContinuationBits));
    *out++ = ContinuationByte(cp, 0);
  } else if (cp < kFirstFourByteCodePoint) {
    *out++ = static_cast<char>(kThreeByteLead | (cp >> (2 * kContinuationBits)));
    *out++ = ContinuationByte(cp, kContinuationBits);
    *out++ = ContinuationByte(cp, 0);
  } else {
    *out++ = static_cast<char>(kFourByteLead | (cp >> (3 * kContinuationBits)));
    *out++ = ContinuationByte(cp, 2 * kContinuationBits);
    *out++ = ContinuationByte(cp, kContinuationBits);
    *out++ = ContinuationByte(cp, 0);
  }
  return out;
}

// Most texts (paths, registry names) are ASCII throughout, which converts
// unit for byte: the ASCII run at the start is copied four at a time, and
// the conversion goes on one character at a time from the first other one.
// Each step writes four units (the room is there: no byte yields more than
// one unit on average) and keeps those up to the first that is not ASCII.
// Returns how many were copied.  Kept out of line, so that the character
// loop of the caller is compiled as if it were not there.
__attribute__((noinline)) size_t CopyAsciiPrefix(const unsigned char* in, const unsigned char* end,
                                                 kivo::WideChar* out) {
  const unsigned char* const start = in;
  while (end - in >= 4) {
    uint32_t bytes;
    std::memcpy(&bytes, in, sizeof bytes);
    const uint32_t low_units = (bytes & 0xFFu) | ((bytes & 0xFF00u) << 8);
    const uint32_t high_units = ((bytes >> 16) & 0xFFu) | ((bytes >> 8) & 0xFF0000u);
    std::memcpy(out, &low_units, sizeof low_units);
    std::memcpy(out + 2, &high_units, sizeof high_units);
    const uint32_t others = bytes & kNonAsciiBytes;
    if (others != 0) return static_cast<size_t>(in - start) + __builtin_ctz(others) / 8;
    in += 4;
    out += 4;
  }
  return static_cast<size_t>(in - start);
}

// The same for UTF-16: four units a step, four bytes written (a unit has
// room for three).
__attribute__((noinline)) size_t CopyAsciiPrefix(const kivo::WideChar* in, const kivo::WideChar* end,
                                                 char* out) {
  const kivo::WideChar* const start = in;
  while (end - in >= 4) {
    uint32_t units[2];
    std::memcpy(units, in, sizeof units);
    const uint32_t bytes = (units[0] & 0xFFu) | ((units[0] >> 8) & 0xFF00u) | ((units[1] & 0xFFu) << 16) |
                           ((units[1] << 8) & 0xFF000000u);
    std::memcpy(out, &bytes, sizeof bytes);
    const uint32_t first = units[0] & kNonAsciiUnits;
    const uint32_t second = units[1] & kNonAsciiUnits;
    if (first != 0) return static_cast<size_t>(in - start) + __builtin_ctz(first) / 16;
    if (second != 0) return static_cast<size_t>(in - start) + 2 + __builtin_ctz(second) / 16;
    in += 4;
    out += 4;
  }
  return static_cast<size_t>(in - start);
}

}  // namespace

kivo::WideString Utf8ToUtf16(const char* utf8, int length) {
  if (utf8 == nullptr) return {};
  const size_t n = length < 0 ? std::strlen(utf8) : static_cast<size_t>(length);
  const auto* in = reinterpret_cast<const unsigned char*>(utf8);
  const unsigned char* const end = in + n;

  // Every input byte yields at most one unit, except a four-byte sequence,
  // which yields two; so one unit per byte is always enough.
  kivo::WideString result(n, 0);
  kivo::WideChar* const begin = result.data();
  const size_t ascii = CopyAsciiPrefix(in, end, begin);
  in += ascii;
  kivo::WideChar* out = begin + ascii;
  while (in != end) {
    const uint32_t c = *in++;
    if (c < kFirstTwoByteCodePoint) {
      *out++ = static_cast<kivo::WideChar>(c);
      continue;
    }
    // The lead byte's 1-bits after the first say how many bytes follow:
    // each time the next marker bit is set, one more byte is taken.  The
    // mask runs out after five shifts, which bounds the sequence.
    if (in == end) {
      *out++ = static_cast<kivo::WideChar>(kReplacementCharacter);
      break;
    }
    uint32_t value = (c << kContinuationBits) | (*in++ & kContinuationMask);
    uint32_t mask = 0x800;
    bool cut_short = false;
    while ((value & mask) != 0) {
      if (in == end) {
        cut_short = true;
        break;
      }
      value = (value << kContinuationBits) | (*in++ & kContinuationMask);
      // Six bits more in the value, one marker bit less in the lead.
      mask <<= kContinuationBits - 1;
    }
    if (cut_short) {
      *out++ = static_cast<kivo::WideChar>(kReplacementCharacter);
      break;
    }
    const uint32_t cp = mask != 0 ? (value & (mask - 1)) : value;
    out = AppendUtf16(cp, out);
  }
  result.resize(static_cast<size_t>(out - begin));
  return result;
}

kivo::WideString Utf8ToUtf16(const std::string& utf8) {
  return Utf8ToUtf16(utf8.data(), static_cast<int>(utf8.size()));
}

std::string Utf16ToUtf8(const kivo::WideChar* utf16, int length) {
  if (utf16 == nullptr) return {};
  const size_t n = length < 0 ? WideLength(utf16) : static_cast<size_t>(length);
  const kivo::WideChar* in = utf16;
  const kivo::WideChar* const end = in + n;

  // A unit yields at most three bytes; a surrogate pair, four for two units.
  std::string result(3 * n, '\0');
  char* const begin = result.data();
  const size_t ascii = CopyAsciiPrefix(in, end, begin);
  in += ascii;
  char* out = begin + ascii;
  while (in != end) {
    const uint32_t u = static_cast<uint16_t>(*in++);
    if (u < kFirstTwoByteCodePoint) {
      *out++ = static_cast<char>(u);
      continue;
    }
    // Latin, Greek, Cyrillic, Hebrew, Arabic: two bytes, and never a
    // surrogate, so the surrogate tests come after.
    if (u < kFirstThreeByteCodePoint) {
      out = AppendUtf8(u, out);
      continue;
    }
    if (u >= kLowSurrogateFirst && u <= kLowSurrogateLast) {
      out = AppendUtf8(kReplacementCharacter, out);
      continue;
    }
    if (u >= kHighSurrogateFirst && u <= kHighSurrogateLast) {
      if (in == end) {
        out = AppendUtf8(kReplacementCharacter, out);
        continue;
      }
      // The unit after a high surrogate is consumed with it, paired or not.
      const uint32_t u2 = static_cast<uint16_t>(*in++);
      if (u2 >= kLowSurrogateFirst && u2 <= kLowSurrogateLast) {
        const uint32_t high = (u - kHighSurrogateFirst) << kSurrogateBits;
        out = AppendUtf8(kFirstPairCodePoint + high + (u2 - kLowSurrogateFirst), out);
      } else {
        out = AppendUtf8(kReplacementCharacter, out);
      }
      continue;
    }
    out = AppendUtf8(u, out);
  }
  result.resize(static_cast<size_t>(out - begin));
  return result;
}

std::string Utf16ToUtf8(const kivo::WideString& utf16) {
  return Utf16ToUtf8(utf16.data(), static_cast<int>(utf16.size()));
}
