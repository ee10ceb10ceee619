#include "support/file_util.h"

#include <direct.h>

#include <memory>

#include "support/platform_text.h"

namespace {

using WidePath = std::unique_ptr<wchar_t, kivo::free_deleter>;

WidePath ToWidePath(const char* path) { return WidePath(Utf8ToUtf16Alloc(path)); }

// Callers test the POSIX numbers EEXIST and ENOENT, not the system's codes.
constexpr DWORD kExistsCause = 17;
constexpr DWORD kParentMissingCause = 2;

}  // namespace

int Utf8CreateDirectory(const char* path) {
  WidePath wide = ToWidePath(path);
  if (!wide) return -1;
  if (::CreateDirectoryW(wide.get(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  wide.reset();
  if (error == ERROR_ALREADY_EXISTS) {
    ::SetLastError(kExistsCause);
  } else if (error == ERROR_PATH_NOT_FOUND) {
    ::SetLastError(kParentMissingCause);
  } else {
    ::SetLastError(error);
  }
  return -1;
}

int Utf8DeleteFile(const char* path) {
  WidePath wide = ToWidePath(path);
  if (!wide) return -1;
  const bool deleted = ::DeleteFileW(wide.get()) != FALSE;
  const DWORD error = ::GetLastError();
  wide.reset();
  ::SetLastError(error);
  return deleted ? 0 : -1;
}

bool Utf8CopyFile(const char* source, const char* target) {
  WidePath wide_source = ToWidePath(source);
  WidePath wide_target = ToWidePath(target);
  if (!wide_source || !wide_target) return false;
  return ::CopyFileW(wide_source.get(), wide_target.get(), FALSE) != FALSE;
}

int Utf8ChangeDirectory(const char* path) {
  WidePath wide = ToWidePath(path);
  if (!wide) return -1;
  return _wchdir(wide.get()) == 0 ? 0 : -1;
}
