#include "uninstaller/survey_url.h"

#include <cstring>
#include <string_view>

namespace kivo {
namespace {

constexpr std::string_view kSchemes[] = {"http://", "https://"};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// The browser's command line takes the address in double quotes: a quote
// or a blank would end the address there and pass the rest on as options.
// Control characters have no place in an address either.  Bytes from 0x80
// are the UTF-8 of international addresses and stay allowed.
bool HasOnlyAddressCharacters(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F || c == '"') return false;
  }
  return true;
}

// The host of "user@host:port": what stands after the last '@' and before
// the port; an IPv6 literal keeps its brackets.
std::string_view Host(std::string_view authority) {
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string_view::npos || close == 1 ? std::string_view() : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

bool IsWebPageUrl(const char* url) {
  if (url == nullptr) return false;
  const std::string_view text(url, std::strlen(url));
  if (!HasOnlyAddressCharacters(text)) return false;
  for (std::string_view scheme : kSchemes) {
    if (!StartsWithNoCase(text, scheme)) continue;
    const std::string_view rest = text.substr(scheme.size());
    // Windows reads a backslash in a web address as a slash.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    return !Host(authority).empty();
  }
  return false;
}

}  // namespace kivo
