#include "support/log/out_of_memory.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/paths.h"
#include "common/processes.h"

namespace {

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
