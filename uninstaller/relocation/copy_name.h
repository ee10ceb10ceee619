// The name of a temporary copy's folder: a fixed prefix and sixteen hex
// digits of randomness, so that a copy's folder is told from any other by
// its form alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

inline constexpr char kCopyFolderPrefix[] = "kivoUninstall-";
inline constexpr size_t kCopyFolderPrefixSize = sizeof(kCopyFolderPrefix) - 1;
inline constexpr size_t kCopyFolderDigits = 16;

// The folder name drawn from `random` (eight bytes of the system's random
// source): the prefix, then the number in lower-case hex, zero-padded.
std::string CopyFolderName(uint64_t random);

// Whether `name` has a copy folder's form apart from its prefix: exactly as
// long as one, ending in sixteen hex digits of either case.  The prefix, the
// first kCopyFolderPrefixSize bytes, is left to the caller, to compare as
// the system compares names.
bool HasCopyFolderDigits(std::string_view name);

}  // namespace kivo
