// The temporary copy's folder name: drawn from eight random bytes, and told
// from other names by its form.
#include "uninstaller/relocation/copy_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kivo {
namespace {

TEST(CopyNameTest, NamesTheNumberInSixteenLowerCaseDigits) {
  struct Case {
    uint64_t random;
    const char* name;
  };
  const Case cases[] = {
      {0, "kivoUninstall-0000000000000000"},
      {0x1, "kivoUninstall-0000000000000001"},
      {0x0123456789ABCDEFull, "kivoUninstall-0123456789abcdef"},
      {0xFEDCBA9876543210ull, "kivoUninstall-fedcba9876543210"},
      {~0ull, "kivoUninstall-ffffffffffffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyFolderName(c.random), c.name);
    EXPECT_TRUE(HasCopyFolderDigits(CopyFolderName(c.random))) << c.name;
  }
}

TEST(CopyNameTest, FormIsTheLengthAndTheDigits) {
  struct Case {
    std::string name;
    bool ours;
  };
  const Case cases[] = {
      {"kivoUninstall-0123456789abcdef", true},
      {"kivoUninstall-0123456789ABCDEF", true},
      {"someOtherName-0123456789abcdef", true},  // the prefix is the caller's to compare
      {"kivoUninstall-0123456789abcde", false},
      {"kivoUninstall-0123456789abcdef0", false},
      {"kivoUninstall-0123456789abcdeg", false},
      {"kivoUninstall-0123456789abcde ", false},
      {"kivoUninstall-0123456789abcd\xc3\xa9", false},
      {std::string("kivoUninstall-0123456789abcde\0", 30), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasCopyFolderDigits(c.name), c.ours) << c.name;
}

}  // namespace
}  // namespace kivo
