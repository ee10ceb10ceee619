// The out-of-memory line in-process: it is written where nothing may be
// allocated, so it is made apart from the log and must match the log's own
// prefix.  No registry, file or process state.
#include "support/log/out_of_memory_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/log/log.h"

namespace {

// The line carries the log's own prefix, as its format makes it.
TEST(OutOfMemoryLineTest, PrefixAsTheLogFormatsIt) {
  const struct {
    uint32_t elapsed_ms;
    uint32_t thread_id;
  } cases[] = {
      {0, 0x1A4}, {7, 0x0A3C}, {999, 0x12A40}, {1000, 0}, {12345, 0x01F4}, {3723500, 0xFFFFFFFF},
      {0xFFFFFFFF, 0x10},
  };
  for (const auto& c : cases) {
    char prefix[kFormatBufferSize];
    FormatToBuffer(prefix, kLogPrefixFormat, static_cast<double>(c.elapsed_ms) / 1000.0,
                   static_cast<unsigned>(c.thread_id));
    const std::string expected = std::string(prefix) + "stopped: out of memory\r\n";
    SCOPED_TRACE(expected);
    char line[kivo::kOutOfMemoryLineSize];
    EXPECT_EQ(kivo::FormatOutOfMemoryLine(line, c.elapsed_ms, c.thread_id), expected.size());
    EXPECT_EQ(std::string(line), expected);
  }
}

}  // namespace
