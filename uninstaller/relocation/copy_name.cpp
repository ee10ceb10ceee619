#include "uninstaller/relocation/copy_name.h"

#include <algorithm>

namespace kivo {
namespace {

constexpr char kLowerHexDigits[] = "0123456789abcdef";
constexpr unsigned kHexDigitBits = 4;
constexpr unsigned kHexDigitMask = 0xF;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string CopyFolderName(uint64_t random) {
  std::string name = kCopyFolderPrefix;
  for (size_t i = kCopyFolderDigits; i-- > 0;) name += kLowerHexDigits[(random >> (i * kHexDigitBits)) & kHexDigitMask];
  return name;
}

bool HasCopyFolderDigits(std::string_view name) {
  if (name.size() != kCopyFolderPrefixSize + kCopyFolderDigits) return false;
  const std::string_view digits = name.substr(kCopyFolderPrefixSize);
  return std::all_of(digits.begin(), digits.end(), IsHexDigit);
}

}  // namespace kivo
