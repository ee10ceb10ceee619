/*
 * Moves a pointer along the caller's text without copying it: for `"C:\a b\x.exe" /S`,
 * ArgumentString passes the quoted name, then the blank, and returns `/S`.
 */
#include "common/command_line.h"

namespace kivo_test {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

const wchar_t* AfterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && !IsBlank(*line)) ++line;
  }
  return line;
}

const wchar_t* ArgumentString(const wchar_t* line) {
  line = AfterProgramName(line);
  while (IsBlank(*line)) ++line;
  return line;
}

}  // namespace kivo_test
