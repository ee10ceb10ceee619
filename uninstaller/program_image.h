// Whether a process runs a given program file, told from the process's
// memory, never from a name: its image, as it lies at the image base of its
// process environment block, compared with the file's bytes as the system
// maps them there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/win/win.h"

namespace kivo {

// Reads `size` bytes of an image's memory at `address`; false when they
// cannot all be read.
using ImageMemoryReader = std::function<bool(uintptr_t address, void* buffer, size_t size)>;

// Whether the memory at `base` holds `file` as the system maps a 32-bit
// image there: its headers, and each section's bytes up to the section's
// size in memory (the raw data, then zeros), moved by the file's base
// relocations when `base` is not the preferred one.  Bytes of the file that
// are never mapped (a signature, say) are not compared.  A file that is no
// well-formed 32-bit x86 image never matches.
bool ImageMatches(const ImageMemoryReader& read, uintptr_t base, const std::string& file);

// The image base of `process` (a 32-bit one, as this program is), read from
// its process environment block through the handle; nothing when it cannot
// be read.  The handle needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
std::optional<uintptr_t> ProcessImageBase(HANDLE process);

// Whether `process` runs `file`: its image, read through the handle at its
// image base, matches.  Meant for a process created suspended, whose image
// no code has touched yet.
bool ProcessRunsImage(HANDLE process, const std::string& file);

}  // namespace kivo
