// File-system calls for UTF-8 paths.  They return 0 / -1 (or bool for the
// copy) with the cause in the thread's last-error value, and never log.
#pragma once

namespace kivo {

// Utf8CreateDirectory's causes.  They are the POSIX numbers EEXIST and
// ENOENT, not the system's codes, because that is what callers test.
inline constexpr unsigned long kExistsCause = 17;
inline constexpr unsigned long kParentMissingCause = 2;

}  // namespace kivo

// Creates only the last folder of `path`.  On failure the last-error value
// is kExistsCause when a folder or file of that name exists,
// kParentMissingCause when a parent folder is missing, and the system's
// code otherwise.
int Utf8CreateDirectory(const char* path);

// Deleting a file that does not exist is a failure (-1).
int Utf8DeleteFile(const char* path);

// Overwrites an existing target.
bool Utf8CopyFile(const char* source, const char* target);

// Changes the process-wide current directory.
int Utf8ChangeDirectory(const char* path);
