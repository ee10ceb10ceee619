// The line that ends a program out of memory, made in a caller's buffer
// without allocating, apart from the platform so that it can be tested
// natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo {

inline constexpr char kOutOfMemoryText[] = "stopped: out of memory";
// Room for the longest line: "{4294967.295 FFFFFFFF} " and the text, CR LF.
inline constexpr size_t kOutOfMemoryLineSize = 64;

// Writes "{<seconds, %3.3f> <thread id, %04X>} stopped: out of memory\r\n",
// the log's prefix as log.h gives it, into `line` and returns its length.
size_t FormatOutOfMemoryLine(char (&line)[kOutOfMemoryLineSize], uint32_t elapsed_ms, uint32_t thread_id);

}  // namespace kivo
