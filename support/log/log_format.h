// The formatting of a log message: printf's, except that what each
// conversion writes (the arguments: values from the registry, the command
// line, the file system) has its control characters escaped
// (EscapeControlCharacters, log_text.h), while the format's own text stays
// as it is.  So an argument can never end the line or start another, and a
// format's "\n" is still a line feed.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace kivo {

// Formats into buffer[0, capacity) and adds a NUL after the text, which
// holds at most capacity - 1 bytes: a longer text is cut, never inside an
// escape.  Returns the text's length, which counts NUL bytes that a %c
// wrote (they stay as they are).  The conversions are printf's: flags,
// width and precision (also "*"), the length modifiers hh h l ll L j z t
// and I64, and d i o u x X e E f F g G a A c s p %; %n writes nothing.  A
// conversion outside these ends the text where it stands.
size_t FormatLogMessage(char* buffer, size_t capacity, const char* format, va_list args);

}  // namespace kivo
