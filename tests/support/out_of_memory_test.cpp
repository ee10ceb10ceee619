#include "support/out_of_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "common/paths.h"
#include "common/processes.h"
#include "support/log.h"
#include "support/out_of_memory_text.h"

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

// A real allocation failure: the program ends with the code it named, its
// earlier line first, and nothing after the stop.
TEST(StopWhenOutOfMemoryTest, FailedNewEndsWithTheLineAndTheCode) {
  const auto result = kivo_test::RunProcess(kivo_test::HelperPath(L"out_of_memory_stopper"), L"7");
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 7u);
  EXPECT_TRUE(std::regex_match(result.output, std::regex("\\{[0-9]+\\.[0-9]{3} [0-9A-F]{4,}\\} before the "
                                                         "allocation\r\n\\{[0-9]+\\.[0-9]{3} [0-9A-F]{4,}\\} "
                                                         "stopped: out of memory\r\n")))
      << result.output;
}

}  // namespace
