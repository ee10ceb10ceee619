#include "support/win/system_error_text.h"

#include <cwchar>

#include "support/win/unique_handle.h"

namespace kivo {
namespace {

// Some system texts hold inserts ("%1 is not a valid ..."); without
// FORMAT_MESSAGE_IGNORE_INSERTS the call would read insert arguments that
// no caller passes.
constexpr DWORD kSystemMessageFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kUserLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);

bool IsTrailingBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

}  // namespace

size_t SystemErrorText(DWORD error, wchar_t* buffer, size_t units) {
  if (buffer == nullptr || units == 0) return 0;
  buffer[0] = L'\0';
  ktl::unique_hlocal_ptr<wchar_t> text;
  DWORD length = ::FormatMessageW(kSystemMessageFlags, nullptr, error, kUserLanguage,
                                  reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
  if (length == 0 || !text) return 0;
  while (length > 0 && IsTrailingBlank(text.get()[length - 1])) --length;
  const size_t kept = length < units ? length : units - 1;
  std::wmemcpy(buffer, text.get(), kept);
  buffer[kept] = L'\0';
  return kept;
}

}  // namespace kivo
