// Text conversions done by the platform: UTF-8 <-> UTF-16 through its UTF-8
// code page, into buffers from malloc that the caller releases with free
// (ktl::unique_malloc_ptr), and text in the system code page to UTF-16.
#pragma once

#include <optional>
#include <string>

#include "support/win/win.h"

// Null for null input or when the platform or malloc fails.  Ill-formed
// input gets the platform's own substitution.
wchar_t* Utf8ToUtf16Alloc(const char* utf8);
char* Utf16ToUtf8Alloc(const wchar_t* utf16);

namespace kivo {

// Text in the system code page (CP_ACP) up to its NUL, such as the argument
// string of a narrow entry point: read as UTF-8, its non-ASCII characters
// would become replacement characters.  Nothing for null text and for text
// that is not well formed in the code page (the cause in the last error):
// such text is never changed or dropped on the quiet.
std::optional<std::wstring> SystemCodePageToUtf16(const char* text);

// Text in `code_page` up to its NUL, converted only where every byte
// sequence is valid in that code page; nothing for null text or when one is
// not (no substitution; the cause in the last error).  Empty text gives an
// empty string.
std::optional<std::wstring> CodePageToUtf16Exactly(const char* text, UINT code_page = CP_ACP);

}  // namespace kivo
