// Splitting a Windows command line the way a program's C runtime does
// before its entry point: the program's name, then the argument string.
// Only pointer work, no runtime call, so that a program without the C
// runtime's start-up can use it too.
#pragma once

namespace kivo_test {

// Behind the program's name at the start of `line`: after its closing
// quote, or, unquoted, at the first blank or tab.
const wchar_t* AfterProgramName(const wchar_t* line);

// The argument string that a Windows entry point receives: the text after
// the program's name and the blanks and tabs behind it.
const wchar_t* ArgumentString(const wchar_t* line);

}  // namespace kivo_test
