/*
 * Copies each row's text into a range given by its two end pointers and compares the whole range
 * afterwards, so a tail changed on success or a part written before a refusal both show.
 */
#include "support/text/copy_to_buffer.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(CopyToBufferTest, CopiesTextAndNulOrRefusesWithoutTouchingTheRange) {
  struct {
    const char* label;
    std::string text;
    size_t size;
    std::string after;    // the whole range afterwards; it starts as 'x's
    std::string message;  // empty when the copy succeeds
  } const cases[] = {
      {"room to spare: bytes after the NUL stay", "abc", 8, std::string("abc\0xxxx", 8), ""},
      {"text exactly as long as the room", "abc", 4, std::string("abc\0", 4), ""},
      {"empty text into one byte", "", 1, std::string("\0", 1), ""},
      {"embedded NUL bytes are copied", std::string("a\0b", 3), 5, std::string("a\0b\0x", 5), ""},
      {"one byte too long", "abcd", 4, "xxxx",
       "The string operation tried to stuff 4 elements where only 3 would fit."},
      {"300 bytes for 260", std::string(300, 'z'), 260, std::string(260, 'x'),
       "The string operation tried to stuff 300 elements where only 259 would fit."},
      {"no room even for the NUL", "", 0, "",
       "The string operation tried to stuff 0 elements where only -1 would fit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // One guard byte behind the range catches a write past its end.
    std::string buffer(c.size + 1, 'x');
    // Stays empty unless the copy throws, so a missing exception fails the comparison in the
    // refusing rows and an unexpected one fails the others.
    std::string message;
    try {
      CopyToBuffer(&buffer[0], &buffer[0] + c.size, c.text);
    } catch (const std::overflow_error& e) {
      message = e.what();
    }
    // The room named in the text is the size less one for the NUL: 260 gives 259, 0 gives -1.
    EXPECT_EQ(c.message, message);
    EXPECT_EQ(c.after + "x", buffer);
  }
}

}  // namespace
