// UTF-8 <-> UTF-16 through the platform's UTF-8 code page, into buffers
// from malloc that the caller releases with free (ktl::unique_malloc_ptr).
#pragma once

#include "support/win.h"

// Null for null input or when the platform or malloc fails.  Ill-formed
// input gets the platform's own substitution.
wchar_t* Utf8ToUtf16Alloc(const char* utf8);
char* Utf16ToUtf8Alloc(const wchar_t* utf16);
