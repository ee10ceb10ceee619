// Whether a process runs a given program file, told from the process's
// memory, never from a name: its image, as it lies at the image base of its
// process environment block, compared with the file's bytes as the system
// maps them there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/win/win.h"
#include "uninstaller/verified_start/pe_layout.h"  // ImageMatches, on the bytes of any memory

namespace kivo {

// The image base of `process` (a 32-bit one, as this program is), read from
// its process environment block through the handle; nothing when it cannot
// be read.  The handle needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
std::optional<uintptr_t> ProcessImageBase(HANDLE process);

// Whether `process` runs `file`: its image, read through the handle at its
// image base, matches.  Meant for a process created suspended, whose image
// no code has touched yet.
bool ProcessRunsImage(HANDLE process, const std::string& file);

}  // namespace kivo
