// PlainWebAddress on any NUL-terminated text.  What it gives the shell:
// - nothing whenever the text holds a blank, a quote, a backslash or a
//   control character;
// - otherwise, when it gives an address, exactly the text with each byte
//   from 0x80 as %XX (upper-case hex), so printable ASCII only;
// - "http://" or "https://" in any letter case, then an authority of
//   letters, digits, '.', '-', ':', '[' and ']' only (no user name, no '%');
// - every '%' starting two hex digits of a byte that is not a control
//   character, blank, quote or backslash;
// - no segment between '/', '?' and '#' that decodes to dots only ("." and
//   ".." climb), in the path, the query or the fragment;
// - the same answer for the encoded text, and the address itself accepted
//   unchanged.
// The text sits in an exact-size heap block, so a read past its NUL is
// caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "uninstaller/survey_url.h"

namespace {

bool Breaks(unsigned char c) { return c <= 0x20 || c == 0x7F || c == '"' || c == '\\'; }

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Encoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> Check(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return kivo::PlainWebAddress(copy.get());
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The percent triplets decoded; the address's triplets are well-formed.
std::string Decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void CheckAddress(const std::string& address) {
  for (size_t i = 0; i < address.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    fuzz::Check(c < 0x80 && !Breaks(c), "printable ASCII without blank, quote or backslash");
    if (c != '%') continue;
    fuzz::Check(i + 2 < address.size() && Hex(address[i + 1]) >= 0 && Hex(address[i + 2]) >= 0,
                "'%' starts two hex digits");
    fuzz::Check(!Breaks(static_cast<unsigned char>(Hex(address[i + 1]) * 16 + Hex(address[i + 2]))),
                "no percent-encoded control character, blank, quote or backslash");
  }

  const std::string lower = Lower(address);
  const size_t scheme = lower.rfind("http://", 0) == 0 ? 7 : lower.rfind("https://", 0) == 0 ? 8 : 0;
  fuzz::Check(scheme != 0, "http:// or https://");
  const size_t path_start = address.find_first_of("/?#", scheme);
  const std::string authority = address.substr(scheme, path_start - scheme);
  fuzz::Check(!authority.empty(), "a host");
  for (char c : authority) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::strchr(".-:[]", c) != nullptr;
    fuzz::Check(allowed, "the authority is a host name or an IP literal and a port");
  }

  if (path_start == std::string::npos) return;
  // Path, query and fragment alike: a shell that takes the address for a
  // file name reads all of it as a path.
  const std::string rest = address.substr(path_start);
  size_t at = 0;
  while (at < rest.size()) {
    const size_t end = rest.find_first_of("/?#", at + 1);
    const std::string segment = Decoded(rest.substr(at + 1, end == std::string::npos ? end : end - at - 1));
    fuzz::Check(segment.empty() || segment.find_first_not_of('.') != std::string::npos,
                "no segment of dots only in the path, the query or the fragment");
    at = end == std::string::npos ? rest.size() : end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string text(bytes, strnlen(bytes, size));
  const std::optional<std::string> address = Check(text);

  bool breaking = false;
  for (unsigned char c : text) breaking = breaking || Breaks(c);
  if (breaking) fuzz::Check(!address, "nothing for a blank, quote, backslash or control character");

  const std::optional<std::string> encoded = Check(Encoded(text));
  fuzz::Check(encoded.has_value() == address.has_value(), "the same answer for the encoded text");
  if (!address) return 0;
  fuzz::CheckEqual(*address, Encoded(text), "the text with its bytes from 0x80 as %XX");
  fuzz::CheckEqual(*encoded, *address, "the encoded text gives the same address");
  CheckAddress(*address);
  const std::optional<std::string> again = Check(*address);
  fuzz::Check(again.has_value(), "the address itself is accepted");
  fuzz::CheckEqual(*again, *address, "and stays as it is");
  return 0;
}
