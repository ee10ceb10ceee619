#include "uninstaller/survey_url.h"

#include <algorithm>
#include <string_view>

namespace kivo {
namespace {

constexpr std::string_view kSchemes[] = {"http://", "https://"};
constexpr size_t kMaxLabelSize = 63;
constexpr size_t kMaxHostNameSize = 253;
constexpr unsigned long kMaxPort = 65535;
constexpr unsigned kMaxOctet = 255;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned kHexDigitBits = 4;
constexpr unsigned kHexDigitMask = 0xF;
constexpr int kAsciiDelete = 0x7F;
constexpr int kIpv6AddressGroups = 8;
constexpr size_t kMaxPortDigits = 5;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char lower = LowerAscii(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool IsHexDigits(std::string_view text) {
  for (char c : text) {
    if (HexValue(c) < 0) return false;
  }
  return !text.empty();
}

bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return !text.empty();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// The shell hands the address in UTF-16 to a browser whose command line may
// be ANSI, and Windows maps what the code page lacks to a "best fit": the
// fullwidth quote U+FF02 becomes '"', the ideographic space U+3000 a blank,
// and either splits the address into arguments.  As %XX, the UTF-8 of an
// international character reaches the browser unchanged, as ASCII.
std::string PercentEncodeHighBytes(std::string_view text) {
  std::string encoded;
  for (unsigned char c : text) {
    if (c < 0x80) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHexDigits[c >> kHexDigitBits];
      encoded += kHexDigits[c & kHexDigitMask];
    }
  }
  return encoded;
}

// A byte that would end the address in the browser's quoted "%1", or add
// to its command line, if a handler decoded it.
bool IsBreakingByte(int byte) { return byte <= ' ' || byte == kAsciiDelete || byte == '"' || byte == '\\'; }

// RFC 3986's pchar without '%': unreserved, sub-delims, ':' and '@'.
bool IsPathCharacter(char c) {
  return IsLetter(c) || IsDigit(c) || std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

// Path characters and `extra`, where each '%' starts a triplet "%XX" of a
// byte that breaks nothing.
bool IsUrlText(std::string_view text, std::string_view extra) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      const std::string_view hex = text.substr(i + 1, 2);
      if (hex.size() != 2 || !IsHexDigits(hex)) return false;
      if (IsBreakingByte(HexValue(hex[0]) * 16 + HexValue(hex[1]))) return false;
      i += 2;
    } else if (!IsPathCharacter(text[i]) && extra.find(text[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// "." and ".." climb the tree when the shell or a browser resolves the path
// (RFC 3986 5.2.4), and Windows makes a file name of dots only nothing at
// all, so a segment of dots only is refused, also written as "%2E".
bool IsDotsOnly(std::string_view segment) {
  if (segment.empty()) return false;
  while (!segment.empty()) {
    if (segment.front() == '.') {
      segment.remove_prefix(1);
    } else if (StartsWithNoCase(segment, "%2e")) {
      segment.remove_prefix(3);
    } else {
      return false;
    }
  }
  return true;
}

// Empty, or segments each behind a '/'.
bool IsPath(std::string_view path) {
  if (!IsUrlText(path, "/")) return false;
  while (!path.empty()) {
    path.remove_prefix(1);
    const std::string_view segment = path.substr(0, path.find('/'));
    if (IsDotsOnly(segment)) return false;
    path.remove_prefix(segment.size());
  }
  return true;
}

// A segment of dots only between any two of '/', '?' and '#'.  A shell
// that takes the address for a file name reads the query and the fragment
// as more of the path, so "?/../../x.exe" climbs there as "/../../x.exe"
// does in the path.
bool HasDotsOnlySegment(std::string_view text) {
  for (;;) {
    const size_t end = text.find_first_of("/?#");
    if (IsDotsOnly(text.substr(0, end))) return true;
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 1);
  }
}

// What follows the path: "?query" and "#fragment", each optional.
bool IsQueryAndFragment(std::string_view rest) {
  const size_t hash = rest.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash + 1);
  return IsUrlText(rest.substr(0, hash), "/?") && IsUrlText(fragment, "/?") && !HasDotsOnlySegment(rest);
}

// Decimal without a leading zero, which some readers take for octal.
bool IsDecimalOctet(std::string_view text) {
  if (!IsDigits(text) || text.size() > 3 || (text.size() > 1 && text.front() == '0')) return false;
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  return value <= kMaxOctet;
}

bool IsIpv4(std::string_view text) {
  for (int octet = 0; octet < 4; ++octet) {
    const size_t dot = text.find('.');
    if ((dot == std::string_view::npos) != (octet == 3)) return false;
    if (!IsDecimalOctet(text.substr(0, dot))) return false;
    text.remove_prefix(octet == 3 ? text.size() : dot + 1);
  }
  return true;
}

// How many 16-bit groups `text` holds, "1:ab:ffff" or with `ipv4_tail` also
// "1:1.2.3.4" (an IPv4 tail counts two); -1 when it is not such a list.
int Ipv6Groups(std::string_view text, bool ipv4_tail) {
  if (text.empty()) return 0;
  int groups = 0;
  for (;;) {
    const size_t colon = text.find(':');
    const std::string_view group = text.substr(0, colon);
    if (colon == std::string_view::npos && ipv4_tail && IsIpv4(group)) return groups + 2;
    if (!IsHexDigits(group) || group.size() > 4) return -1;
    ++groups;
    if (colon == std::string_view::npos) return groups;
    text.remove_prefix(colon + 1);
  }
}

// RFC 4291 text form, "::" at most once; no zone.
bool IsIpv6(std::string_view text) {
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) return Ipv6Groups(text, true) == kIpv6AddressGroups;
  const int head = Ipv6Groups(text.substr(0, gap), false);
  const int tail = Ipv6Groups(text.substr(gap + 2), true);
  // "::" stands for one group or more.
  return head >= 0 && tail >= 0 && head + tail < kIpv6AddressGroups;
}

bool IsLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelSize) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return IsLetter(c) || IsDigit(c) || c == '-'; });
}

// A browser reads a host whose last label is a number ("10", "0x7f") as an
// IPv4 address in one of several forms; only the dotted decimal one counts.
bool EndsInNumber(std::string_view host) {
  const std::string_view last = host.substr(host.rfind('.') + 1);
  return IsDigits(last) || (StartsWithNoCase(last, "0x") && (last.size() == 2 || IsHexDigits(last.substr(2))));
}

bool IsHostName(std::string_view host) {
  if (host.size() > kMaxHostNameSize) return false;
  if (EndsInNumber(host)) return IsIpv4(host);
  for (std::string_view rest = host;;) {
    const size_t dot = rest.find('.');
    if (!IsLabel(rest.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

bool IsPort(std::string_view port) {
  if (!IsDigits(port) || port.size() > kMaxPortDigits) return false;
  unsigned long value = 0;
  for (char c : port) value = value * 10 + static_cast<unsigned long>(c - '0');
  return value <= kMaxPort;
}

// host[:port].  A user name ("user:password@") is refused: a survey page
// needs none, a password would be logged, and "trusted.example@other.example"
// only makes another host look like the trusted one.
bool IsAuthority(std::string_view authority) {
  std::string_view port_part;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || !IsIpv6(authority.substr(1, close - 1))) return false;
    port_part = authority.substr(close + 1);
  } else {
    const size_t colon = authority.find(':');
    if (!IsHostName(authority.substr(0, colon))) return false;
    port_part = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  return port_part.empty() || (port_part.front() == ':' && IsPort(port_part.substr(1)));
}

// What follows the scheme: authority, path, query and fragment.
bool IsPlainAfterScheme(std::string_view rest) {
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  rest.remove_prefix(authority.size());
  const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  rest.remove_prefix(path.size());
  return IsAuthority(authority) && IsPath(path) && IsQueryAndFragment(rest);
}

}  // namespace

std::optional<std::string> PlainWebAddress(const char* url) {
  if (url == nullptr) return std::nullopt;
  // Encoded first: a host with international characters then holds a '%'
  // and is refused like any other host that is not a plain name.
  std::string address = PercentEncodeHighBytes(url);
  for (std::string_view scheme : kSchemes) {
    if (!StartsWithNoCase(address, scheme)) continue;
    if (!IsPlainAfterScheme(std::string_view(address).substr(scheme.size()))) return std::nullopt;
    return address;
  }
  return std::nullopt;
}

}  // namespace kivo
