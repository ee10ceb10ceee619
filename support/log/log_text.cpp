/*
 * Stateless text helpers for the log: they trim line ends, put the system's text in place of the
 * token and escape control characters. The order is the caller's: GetSysErrorText trims before it
 * escapes, since an escaped line feed is no longer white space to trim.
 */
#include "support/log/log_text.h"

#include <algorithm>
#include <cstring>

namespace kivo {

// Only the length shrinks, to 0 for a text of nothing but line feeds; LogMessage then writes the
// NUL there.
size_t TrimTrailingLineFeeds(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == '\n') --length;
  return length;
}

bool HasSysErrorToken(std::string_view text) {
  return text.find(kSysErrorToken) != std::string_view::npos;
}

// One search of the original text, so a token inside error_text stays as it is.
std::string ReplaceFirstSysErrorToken(const std::string& text, const std::string& error_text) {
  const size_t at = text.find(kSysErrorToken);
  if (at == std::string::npos) return text;
  const size_t token_length = sizeof(kSysErrorToken) - 1;
  std::string result;
  result.reserve(text.size() - token_length + error_text.size());
  result.append(text, 0, at);
  result.append(error_text);
  result.append(text, at + token_length, std::string::npos);
  return result;
}

namespace {

constexpr unsigned char kDelete = 0x7F;
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kLowNibble = 0xF;

bool IsControl(char c) {
  // Where char is signed, a byte such as 0xE9 would be negative and pass for a control character.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == kDelete;
}

}  // namespace

bool HasControlCharacters(std::string_view text) { return std::any_of(text.begin(), text.end(), IsControl); }

// Adds no NUL; the callers end the text at the returned length.
size_t EscapeControlCharacters(std::string_view text, char* out, size_t capacity, size_t* consumed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t written = 0;
  size_t taken = 0;
  for (const char c : text) {
    char escape[4] = {c};
    size_t size = 1;
    if (IsControl(c)) {
      const auto byte = static_cast<unsigned char>(c);
      escape[0] = '\\';
      size = 2;
      if (c == '\n') {
        escape[1] = 'n';
      } else if (c == '\r') {
        escape[1] = 'r';
      } else if (c == '\t') {
        escape[1] = 't';
      } else {
        escape[1] = 'x';
        // 0x1B gives "1", then "B".
        escape[2] = kHex[byte >> kNibbleBits];
        escape[3] = kHex[byte & kLowNibble];
        size = 4;
      }
    }
    // An escape goes in whole or not at all: with 3 bytes left, "\x1B" stops the loop uncounted,
    // and Message::Argument sees from the smaller count that the text is full.
    if (size > capacity - written) break;
    std::memcpy(out + written, escape, size);
    written += size;
    ++taken;
  }
  if (consumed != nullptr) *consumed = taken;
  return written;
}

void TrimTrailingSpace(char* text) {
  size_t length = std::strlen(text);
  // Only the POSIX locale's white space; the text may be in any ANSI code
  // page, so bytes above 0x7F are never taken for white space.
  while (length > 0 && std::strchr(" \t\n\v\f\r", text[length - 1]) != nullptr &&
         text[length - 1] != '\0') {
    text[--length] = '\0';
  }
}

}  // namespace kivo
