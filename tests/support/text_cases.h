// Text that the conversions must carry unchanged in both directions: the
// rows of the UTF tests and of the platform's conversions.
#pragma once

#include <string>
#include <vector>

#include "support/text/text.h"

namespace kivo_test {

using kivo::WideString;

struct WellFormedCase {
  const char* label;
  std::string utf8;
  WideString utf16;
};

inline const std::vector<WellFormedCase>& WellFormedCases() {
  static const std::vector<WellFormedCase> cases = {
      {"ascii", "Kivo 1.0", WideString{'K', 'i', 'v', 'o', ' ', '1', '.', '0'}},
      {"latin e acute", "\xC3\xA9", WideString{0x00E9}},
      {"latin accents", "Caf\xC3\xA9 cr\xC3\xA8me",
       WideString{'C', 'a', 'f', 0x00E9, ' ', 'c', 'r', 0x00E8, 'm', 'e'}},
      {"cyrillic", "\xD0\x9A\xD0\xB8\xD0\xB2\xD0\xBE", WideString{0x041A, 0x0438, 0x0432, 0x043E}},
      {"cjk", "\xE6\xB5\x8B\xE8\xAF\x95", WideString{0x6D4B, 0x8BD5}},
      {"emoji", "\xF0\x9F\x98\x80", WideString{0xD83D, 0xDE00}},
      {"last two-byte code point", "\xDF\xBF", WideString{0x07FF}},
      {"first three-byte code point", "\xE0\xA0\x80", WideString{0x0800}},
      {"last BMP code point", "\xEF\xBF\xBF", WideString{0xFFFF}},
      {"first supplementary code point", "\xF0\x90\x80\x80", WideString{0xD800, 0xDC00}},
      {"last code point", "\xF4\x8F\xBF\xBF", WideString{0xDBFF, 0xDFFF}},
      {"mixed path", "C:\\\xD0\x94\\\xE6\x96\x87\\a\xF0\x9F\x98\x80.txt",
       WideString{'C', ':', '\\', 0x0414, '\\', 0x6587, '\\', 'a', 0xD83D, 0xDE00, '.', 't', 'x', 't'}},
      {"NUL inside", std::string("a\0b", 3), WideString{'a', 0, 'b'}},
  };
  return cases;
}

}  // namespace kivo_test
