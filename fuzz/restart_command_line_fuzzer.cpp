// ParseRestartCommandLine on any NUL-terminated text, against a plain
// reading of the restarter's rules on indices:
// - the first "-crashedpid" anywhere (also inside a word), else nothing;
// - the first blank (0x20 only) from the start of that occurrence, else no
//   id and no parameters;
// - the blanks from there skipped; the id read like atol (C-locale white
//   space, a sign, digits), stopping at LONG_MAX / LONG_MIN;
// - the parameters behind the run of blanks that follows the first blank at
//   or after the id text, as a pointer into the caller's text.
// RestartParameters on the same input read as UTF-16 units (two bytes each,
// up to a 0 unit) against the same reading: the option and the blank are
// ASCII, every other unit is text.
// Each text sits in an exact-size heap block, so a read past its NUL is
// caught.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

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

template <typename Char>
size_t FirstBlankFrom(const std::basic_string<Char>& text, size_t at) {
  for (; at < text.size(); ++at) {
    if (text[at] == Char(' ')) return at;
  }
  return kNone;
}

template <typename Char>
size_t SkipBlanks(const std::basic_string<Char>& text, size_t at) {
  while (at < text.size() && text[at] == Char(' ')) ++at;
  return at;
}

template <typename Char>
Reading Read(const std::basic_string<Char>& text) {
  const std::string ascii_option = "-crashedpid";
  const std::basic_string<Char> kOption(ascii_option.begin(), ascii_option.end());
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
  if constexpr (std::is_same_v<Char, char>) reading.pid = Atol(text, id);

  const size_t after_id = FirstBlankFrom(text, id);
  if (after_id != kNone) reading.parameters = SkipBlanks(text, after_id);
  return reading;
}

// The input as UTF-16 units up to the first 0 unit, in a block of exactly
// that size.
void CheckWide(const uint8_t* data, size_t size) {
  std::basic_string<kivo::WideChar> text;
  for (size_t at = 0; at + 1 < size; at += 2) {
    const auto unit = static_cast<kivo::WideChar>(data[at] | (data[at + 1] << 8));
    if (unit == 0) break;
    text += unit;
  }
  const std::unique_ptr<kivo::WideChar[]> copy(new kivo::WideChar[text.size() + 1]);
  std::copy(text.begin(), text.end(), copy.get());
  copy[text.size()] = 0;

  const kivo::WideChar* parameters = kivo::RestartParameters(copy.get());
  const Reading expected = Read(text);
  if (expected.parameters == kNone) {
    fuzz::Check(parameters == nullptr, "no wide parameters");
  } else {
    fuzz::Check(parameters != nullptr, "wide parameters");
    fuzz::CheckSame(parameters - copy.get(), static_cast<long long>(expected.parameters),
                    "wide parameters point behind the blanks after the id");
  }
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
  CheckWide(data, size);
  return 0;
}
