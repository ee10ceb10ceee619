// Another process's memory, read through its handle: its process
// environment block and what lies at an address there.  The handle needs
// PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "support/win/win.h"

namespace kivo {

// Where a 32-bit process environment block keeps the image base and the
// process parameters.
constexpr uintptr_t kPebImageBaseOffset = 0x08;
constexpr uintptr_t kPebProcessParametersOffset = 0x10;

// The address of the process environment block of `process` (a 32-bit
// one, as these programs are); nothing when the system does not tell it.
std::optional<uintptr_t> ProcessEnvironmentBlock(HANDLE process);

// Exactly `size` bytes at `address` in `process`, or false.
bool ReadProcessBytes(HANDLE process, uintptr_t address, void* out, size_t size);

// The 32-bit value at `address` in `process` (an address or a field of the
// process environment block); nothing when it cannot be read.
std::optional<uint32_t> ReadProcessValue(HANDLE process, uintptr_t address);

}  // namespace kivo
