#include "support/log_text.h"

#include <cstring>

namespace kivo {

size_t TrimTrailingLineFeeds(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == '\n') --length;
  return length;
}

bool HasSysErrorToken(std::string_view text) {
  return text.find(kSysErrorToken) != std::string_view::npos;
}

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
