// Fields of the system's binary formats, which are little-endian whatever
// the machine that reads them, taken from bytes the caller has checked to
// hold them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo {

inline constexpr unsigned kByteBits = 8;

inline uint16_t LoadU16(const unsigned char* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << kByteBits));
}

inline uint32_t LoadU32(const unsigned char* bytes) {
  uint32_t value = 0;
  for (size_t i = sizeof(value); i-- > 0;) value = (value << kByteBits) | bytes[i];
  return value;
}

inline void StoreU32(unsigned char* bytes, uint32_t value) {
  for (size_t i = 0; i < sizeof(value); ++i) bytes[i] = static_cast<unsigned char>(value >> (kByteBits * i));
}

}  // namespace kivo
