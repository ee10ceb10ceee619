// The text steps of a log line on any bytes.  The input's first byte gives
// the length of an error text that follows it; the rest is the message.
// - TrimTrailingLineFeeds removes exactly the run of '\n' at the end.
// - ReplaceFirstSysErrorToken replaces only the first token; everything
//   around it, later tokens included, stays byte for byte.
// - TrimTrailingSpace removes exactly the trailing white space of the C
//   locale, and touches nothing but those bytes.
// - EscapeControlCharacters leaves no control character, never writes past
//   its room, leaves every other byte as it is and can be read back, up to
//   where it stopped, by the plain reading of its escapes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "support/log/log_text.h"

namespace {

const std::string kToken = "__syserror__";

void CheckTrimTrailingLineFeeds(const std::string& text) {
  const size_t kept = kivo::TrimTrailingLineFeeds(text.data(), text.size());
  fuzz::Check(kept <= text.size(), "line feeds: never longer");
  fuzz::Check(text.find_first_not_of('\n', kept) == std::string::npos,
              "line feeds: only '\\n' removed");
  fuzz::Check(kept == 0 || text[kept - 1] != '\n', "line feeds: all of them removed");
}

// A plain scan for the first place where the token starts.
size_t FirstToken(const std::string& text) {
  for (size_t at = 0; at + kToken.size() <= text.size(); ++at) {
    if (std::memcmp(text.data() + at, kToken.data(), kToken.size()) == 0) return at;
  }
  return std::string::npos;
}

void CheckReplaceFirstSysErrorToken(const std::string& text, const std::string& error_text) {
  const size_t at = FirstToken(text);
  fuzz::Check(kivo::HasSysErrorToken(text) == (at != std::string::npos), "token: found");
  std::string expected = text;
  if (at != std::string::npos) {
    expected = text.substr(0, at) + error_text + text.substr(at + kToken.size());
  }
  fuzz::CheckEqual(kivo::ReplaceFirstSysErrorToken(text, error_text), expected,
                   "token: only the first replaced");
}

void CheckTrimTrailingSpace(const std::string& text) {
  // The whole input and a NUL: bytes after the first NUL must stay as well.
  const size_t size = text.size() + 1;
  std::unique_ptr<char[]> buffer(new char[size]);
  std::memcpy(buffer.get(), text.data(), text.size());
  buffer[text.size()] = '\0';
  kivo::TrimTrailingSpace(buffer.get());

  size_t end = std::strlen(text.c_str());
  std::string expected(text.c_str(), end);
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) {
    expected[--end] = '\0';
  }
  expected.append(text, expected.size(), std::string::npos);
  expected.push_back('\0');
  fuzz::CheckEqual(std::string(buffer.get(), size), expected, "space: only trailing white space");
}

// Reads the escapes back; a backslash that starts none stands for itself.
std::string Unescape(const std::string& text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      plain += text[at];
    } else if (text[at + 1] == 'n' || text[at + 1] == 'r' || text[at + 1] == 't') {
      plain += text[at + 1] == 'n' ? '\n' : text[at + 1] == 'r' ? '\r' : '\t';
      ++at;
    } else if (text[at + 1] == 'x' && at + 3 < text.size()) {
      plain += static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16));
      at += 3;
    } else {
      plain += text[at];
    }
  }
  return plain;
}

void CheckEscapeControlCharacters(const std::string& text, size_t capacity) {
  std::unique_ptr<char[]> out(new char[capacity + 1]);
  size_t consumed = 0;
  const size_t written = kivo::EscapeControlCharacters(text, out.get(), capacity, &consumed);
  fuzz::Check(written <= capacity, "escape: within its room");
  fuzz::Check(consumed <= text.size() && consumed <= written, "escape: consumed no more than it read and wrote");
  fuzz::Check(consumed == text.size() || capacity - written < 4, "escape: stops only for want of room");
  const std::string escaped(out.get(), written);
  for (const char c : escaped) {
    const auto byte = static_cast<unsigned char>(c);
    fuzz::Check(byte >= 0x20 && byte != 0x7F, "escape: no control character left");
  }
  const bool has = kivo::HasControlCharacters(text);
  if (!has && text.size() <= capacity) fuzz::CheckEqual(escaped, text, "escape: other text unchanged");
  // Without backslashes in the text the escapes read back unambiguously.
  if (text.find('\\') == std::string::npos) {
    const std::string plain = Unescape(escaped);
    fuzz::CheckEqual(plain, text.substr(0, consumed), "escape: reads back to the text it consumed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t error_length = data[0] % size;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const std::string error_text(rest, error_length);
  const std::string text(rest + error_length, size - 1 - error_length);

  CheckTrimTrailingLineFeeds(text);
  CheckReplaceFirstSysErrorToken(text, error_text);
  CheckTrimTrailingSpace(text);
  CheckEscapeControlCharacters(text, text.size() * 4);
  CheckEscapeControlCharacters(text, error_length);
  return 0;
}
