// FindLogOption on any NUL-terminated text, against a plain reading of the
// option's rules on indices:
// - the first "-log=" anywhere (also inside a word), else no option;
// - a value that starts with '"' runs to the next '"', and without one
//   there is no path;
// - any other value runs to the first blank or tab, or the end;
// - an empty value is no path;
// - WithoutLogValue is the text with the value (quotes included, and for an
//   unclosed quote all the rest) cut out after "-log=".
// The text sits in an exact-size heap block, so a read past its NUL is
// caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "uninstaller/log_option.h"

namespace {

using kivo::LogOptionState;

struct Reading {
  LogOptionState state = LogOptionState::kAbsent;
  std::string path;
  std::string rest;  // the text without the value
};

Reading Read(const std::string& text) {
  static const std::string kOption = "-log=";
  Reading reading;
  const size_t found = text.find(kOption);
  reading.rest = text;
  if (found == std::string::npos) return reading;
  const size_t value = found + kOption.size();
  size_t at = value;
  size_t end = at;
  if (at < text.size() && text[at] == '"') {
    ++at;
    end = text.find('"', at);
    if (end == std::string::npos) {
      reading.state = LogOptionState::kUnclosedQuote;
      reading.rest = text.substr(0, value);
      return reading;
    }
    reading.rest = text.substr(0, value) + text.substr(end + 1);
  } else {
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    reading.rest = text.substr(0, value) + text.substr(end);
  }
  reading.path = text.substr(at, end - at);
  reading.state = reading.path.empty() ? LogOptionState::kNoPath : LogOptionState::kPath;
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::CText input(data, size);
  const std::string& text = input.text;

  const kivo::LogOption parsed = kivo::FindLogOption(input.c_str());
  const Reading expected = Read(text);
  fuzz::Check(parsed.state == expected.state, "the option's state");
  fuzz::CheckEqual(parsed.path, expected.path, "the path");
  fuzz::CheckEqual(kivo::WithoutLogValue(input.c_str()), expected.rest, "the text without the value");

  // The wide reading, on the bytes as UTF-16 units, finds the same.
  const kivo::WideString wide(text.begin(), text.end());
  const kivo::WideLogOption wide_parsed = kivo::FindLogOption(wide);
  fuzz::Check(wide_parsed.state == expected.state, "the wide option's state");
  fuzz::Check(wide_parsed.path == kivo::WideString(expected.path.begin(), expected.path.end()), "the wide path");
  return 0;
}
