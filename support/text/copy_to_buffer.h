// A bounded copy of a text into a caller's byte range; no <windows.h>.
#pragma once

#include <string>

// Copies `text` and a NUL into [begin, end), or throws std::overflow_error
// with the message "The string operation tried to stuff <length> elements
// where only <room> would fit." when the text is longer than the range less
// one byte.  Bytes after the NUL are left as they are.
void CopyToBuffer(char* begin, const char* end, const std::string& text);
