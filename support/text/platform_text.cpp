#include "support/text/platform_text.h"

#include <cstdlib>

wchar_t* Utf8ToUtf16Alloc(const char* utf8) {
  // Null input is left to the platform, which refuses it with
  // ERROR_INVALID_PARAMETER, so a caller that reports the last error has a
  // cause to show.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (units == 0) return nullptr;
  auto* buffer = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * units));
  if (buffer == nullptr) return nullptr;
  ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, buffer, units);
  return buffer;
}

char* Utf16ToUtf8Alloc(const wchar_t* utf16) {
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);
  if (bytes == 0) return nullptr;
  auto* buffer = static_cast<char*>(std::malloc(bytes));
  if (buffer == nullptr) return nullptr;
  ::WideCharToMultiByte(CP_UTF8, 0, utf16, -1, buffer, bytes, nullptr, nullptr);
  return buffer;
}

std::optional<std::wstring> kivo::SystemCodePageToUtf16(const char* text) {
  return CodePageToUtf16Exactly(text, CP_ACP);
}

std::optional<std::wstring> kivo::CodePageToUtf16Exactly(const char* text, UINT code_page) {
  if (text == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  const int units = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (units == 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, wide.data(), units) != units) {
    return std::nullopt;
  }
  wide.resize(static_cast<size_t>(units) - 1);
  return wide;
}
