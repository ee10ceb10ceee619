// Conversions between UTF-8 (narrow strings) and UTF-16 (wide strings).
// They never fail: ill-formed input becomes replacement characters by fixed
// rules.  This header needs no <windows.h>, so the code also builds natively.
#pragma once

#include <string>

namespace kivo {

#ifdef _WIN32
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif
using WideString = std::basic_string<WideChar>;

}  // namespace kivo

// Decodes `length` bytes of UTF-8 (-1: up to the first NUL byte).  The lead
// byte alone decides a sequence's length; continuation bytes are not
// checked, overlong forms and encoded surrogates decode as they are, code
// points above U+10FFFF become U+FFFD, and a sequence cut short by the end
// of the input becomes one U+FFFD.  Nothing past the end is read.
kivo::WideString Utf8ToUtf16(const char* utf8, int length);
// The string's bytes, embedded NULs included.
kivo::WideString Utf8ToUtf16(const std::string& utf8);

// Encodes `length` units of UTF-16 (-1: up to the first NUL unit).  A lone
// low surrogate, or a high surrogate at the end, becomes U+FFFD; a high
// surrogate followed by anything but a low one becomes U+FFFD together with
// that following unit.
std::string Utf16ToUtf8(const kivo::WideChar* utf16, int length);
// The string's units, embedded NULs included.
std::string Utf16ToUtf8(const kivo::WideString& utf16);
