#include "support/fs/file_util.h"

#include <direct.h>

#include "support/text/platform_text.h"
#include "support/win/unique_handle.h"

namespace {

// Released without touching the last-error value, which holds the cause
// of a failed call by then.
using WidePath = ktl::unique_malloc_ptr<wchar_t>;

WidePath ToWidePath(const char* path) { return WidePath(Utf8ToUtf16Alloc(path)); }

}  // namespace

int Utf8CreateDirectory(const char* path) {
  const WidePath wide = ToWidePath(path);
  if (!wide) return -1;
  if (::CreateDirectoryW(wide.get(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    ::SetLastError(kivo::kExistsCause);
  } else if (error == ERROR_PATH_NOT_FOUND) {
    ::SetLastError(kivo::kParentMissingCause);
  }
  return -1;
}

int Utf8DeleteFile(const char* path) {
  const WidePath wide = ToWidePath(path);
  if (!wide) return -1;
  return ::DeleteFileW(wide.get()) ? 0 : -1;
}

bool Utf8CopyFile(const char* source, const char* target) {
  const WidePath wide_source = ToWidePath(source);
  const WidePath wide_target = ToWidePath(target);
  if (!wide_source || !wide_target) return false;
  return ::CopyFileW(wide_source.get(), wide_target.get(), FALSE) != FALSE;
}

int Utf8ChangeDirectory(const char* path) {
  const WidePath wide = ToWidePath(path);
  if (!wide) return -1;
  return _wchdir(wide.get()) == 0 ? 0 : -1;
}
