// ParseRestartCommandLine on any NUL-terminated text, against a plain
// reading of the restarter's rules on indices:
// - the first "-crashedpid" anywhere (also inside a word), else nothing;
// - the first blank (0x20 only) from the start of that occurrence, else no
//   id and no parameters;
// - the blanks from there skipped; the id read like atol (C-locale white
//   space, a sign, digits), stopping at LONG_MAX / LONG_MIN;
// - the parameters behind the run of blanks that follows the first blank at
//   or after the id text, as a pointer into the caller's text.
// The text sits in an exact-size heap block, so a read past its NUL is
// caught.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "restarter/command_line.h"

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

struct Reading {
  bool option_found = false;
  bool id_reached = false;
  long pid = 0;
  size_t parameters = kNone;  // offset into the text
};

bool IsCSpace(char c) { return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr; }

long Atol(const std::string& text, size_t at) {
  while (at < text.size() && IsCSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // The magnitude, held one past LONG_MAX at most.
  const unsigned long long limit = static_cast<unsigned long long>(LONG_MAX) + 1;
  unsigned long long magnitude = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[at] - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    ++at;
  }
  if (negative) return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
  return magnitude >= limit ? LONG_MAX : static_cast<long>(magnitude);
}

size_t FirstBlankFrom(const std::string& text, size_t at) {
  for (; at < text.size(); ++at) {
    if (text[at] == ' ') return at;
  }
  return kNone;
}

size_t SkipBlanks(const std::string& text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

Reading Read(const std::string& text) {
  static const std::string kOption = "-crashedpid";
  Reading reading;
  size_t option = kNone;
  for (size_t at = 0; at + kOption.size() <= text.size(); ++at) {
    if (text.compare(at, kOption.size(), kOption) == 0) {
      option = at;
      break;
    }
  }
  if (option == kNone) return reading;
  reading.option_found = true;

  const size_t blank = FirstBlankFrom(text, option);
  if (blank == kNone) return reading;
  reading.id_reached = true;
  const size_t id = SkipBlanks(text, blank);
  reading.pid = Atol(text, id);

  const size_t after_id = FirstBlankFrom(text, id);
  if (after_id != kNone) reading.parameters = SkipBlanks(text, after_id);
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::CText input(data, size);
  const std::string& text = input.text;

  const kivo::RestartCommandLine parsed = kivo::ParseRestartCommandLine(input.c_str());
  const Reading expected = Read(text);
  fuzz::Check(parsed.option_found == expected.option_found, "the option is found");
  fuzz::Check(parsed.id_reached == expected.id_reached, "a blank after the option");
  fuzz::CheckSame(parsed.crashed_pid, expected.pid, "the id reads like atol");
  if (expected.parameters == kNone) {
    fuzz::Check(parsed.parameters == nullptr, "no parameters");
  } else {
    fuzz::Check(parsed.parameters != nullptr, "parameters");
    fuzz::CheckSame(parsed.parameters - input.c_str(), static_cast<long long>(expected.parameters),
                    "parameters point behind the blanks after the id");
  }
  return 0;
}
