#include "support/log/out_of_memory_text.h"

namespace kivo {

namespace {

// Appends the digits of `value` in `base`, at least `width` of them.
size_t PutNumber(char* out, uint32_t value, uint32_t base, size_t width) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  char reversed[16];
  size_t count = 0;
  do {
    reversed[count++] = kDigits[value % base];
    value /= base;
  } while (value != 0);
  while (count < width) reversed[count++] = '0';
  for (size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

constexpr uint32_t kMillisecondsPerSecond = 1000;

}  // namespace

size_t FormatOutOfMemoryLine(char (&line)[kOutOfMemoryLineSize], uint32_t elapsed_ms, uint32_t thread_id) {
  size_t used = 0;
  line[used++] = '{';
  // Whole milliseconds: "%3.3f" of ms / 1000 shows exactly these digits.
  used += PutNumber(line + used, elapsed_ms / kMillisecondsPerSecond, 10, 1);
  line[used++] = '.';
  used += PutNumber(line + used, elapsed_ms % kMillisecondsPerSecond, 10, 3);
  line[used++] = ' ';
  used += PutNumber(line + used, thread_id, 16, 4);
  line[used++] = '}';
  line[used++] = ' ';
  for (const char* c = kOutOfMemoryText; *c != '\0'; ++c) line[used++] = *c;
  line[used++] = '\r';
  line[used++] = '\n';
  line[used] = '\0';
  return used;
}

}  // namespace kivo
