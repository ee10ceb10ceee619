#include "support/text/copy_to_buffer.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include <boost/format.hpp>

void CopyToBuffer(char* begin, const char* end, const std::string& text) {
  // Signed, so that a range too small for even the NUL (or a reversed one)
  // is refused instead of wrapping around to a huge room.
  const std::ptrdiff_t room = (end - begin) - 1;
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(text.size());
  if (length > room) {
    throw std::overflow_error(
        (boost::format("The string operation tried to stuff %2% elements where only %1% would fit.") %
         room % length)
            .str());
  }
  std::memcpy(begin, text.data(), text.size());
  begin[text.size()] = '\0';
}
