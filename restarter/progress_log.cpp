#include "restarter/progress_log.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "support/client/client.h"
#include "support/fs/final_path.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"
#include "support/win/win.h"

namespace kivo {
namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE OpenWithoutFollowing(const wchar_t* name, DWORD disposition) {
  constexpr DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  return ::CreateFileW(name, access, kShareReadWrite, nullptr, disposition, flags, nullptr);
}

// The name itself, never a file created through a link: an existing name
// is opened as it is, and only a name that is not there at all is created.
// CREATE_NEW refuses a link to nothing, where OPEN_ALWAYS would create the
// file it points to.  Nothing is emptied yet.  Logs why when it fails.
ktl::unique_hfile OpenName(const wchar_t* name) {
  ktl::unique_hfile file(OpenWithoutFollowing(name, OPEN_EXISTING));
  if (file) return file;
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) {
    file.reset(OpenWithoutFollowing(name, CREATE_NEW));
    if (file) return file;
    error = ::GetLastError();
  }
  if (error == ERROR_FILE_EXISTS) {
    // Not there to open, yet there when created: a link to nothing that
    // the system followed (Wine shows one only this way).
    LogPrintf("%s is not written: the name is there but does not open, a link to nothing.", kRestartLogName);
  } else {
    LogPrintf("%s is not written, it cannot be opened: __syserror__", kRestartLogName);
  }
  return file;
}

std::wstring CurrentFolderFinalPath() {
  const ktl::unique_hfile folder(::CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                               kShareReadWrite | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return folder ? FinalPathOf(folder.get()) : std::wstring();
}

void LogNotOfItsOwn() {
  LogPrintf("%s is not written: the name is a link or a second name of another file.", kRestartLogName);
}

// One name only, no reparse point (a link that Windows opened as itself),
// and really `name` in the current folder: a system that follows a link
// even when asked not to (Wine does) shows where it led only in the final
// path.  Each refusal logs its cause; a look that fails says so, with the
// system's words, and is never taken for a link.
bool IsFileOfItsOwn(HANDLE file, const wchar_t* name) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(file, &info)) {
    LogPrintf("%s is not written, looking at the file failed: __syserror__", kRestartLogName);
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks != 1) {
    LogNotOfItsOwn();
    return false;
  }
  const std::wstring folder = CurrentFolderFinalPath();
  if (folder.empty()) {
    LogPrintf("%s is not written, asking where the current folder is failed: __syserror__", kRestartLogName);
    return false;
  }
  const std::wstring file_path = FinalPathOf(file);
  if (file_path.empty()) {
    LogPrintf("%s is not written, asking where the file is failed: __syserror__", kRestartLogName);
    return false;
  }
  if (SameWindowsPath(Utf16ToUtf8(JoinWindowsPath(folder, (L"\\" + std::wstring(name)).c_str())),
                      Utf16ToUtf8(file_path))) {
    return true;
  }
  LogNotOfItsOwn();
  return false;
}

bool Empty(HANDLE file) {
  LARGE_INTEGER start = {};
  return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != FALSE && ::SetEndOfFile(file) != FALSE;
}

// A text-mode C file over the handle, which it then owns; empty (and the
// handle closed) when the runtime refuses.
ktl::unique_file TextFileOver(ktl::unique_hfile file) {
  ktl::unique_fd descriptor(
      ::_open_osfhandle(reinterpret_cast<intptr_t>(static_cast<HANDLE>(file.get())), _O_TEXT));
  if (!descriptor) return ktl::unique_file();
  static_cast<void>(file.release());  // the descriptor closes it from here on
  ktl::unique_file stream(::_fdopen(descriptor.get(), "w"));
  if (stream) static_cast<void>(descriptor.release());  // and now the stream
  return stream;
}

ktl::unique_file OpenFileOfItsOwn(const wchar_t* name) {
  ktl::unique_hfile file = OpenName(name);
  if (!file) return ktl::unique_file();
  if (!IsFileOfItsOwn(file.get(), name)) return ktl::unique_file();
  if (!Empty(file.get())) {
    LogPrintf("%s is not written, it cannot be emptied: __syserror__", kRestartLogName);
    return ktl::unique_file();
  }
  ktl::unique_file stream = TextFileOver(std::move(file));
  if (!stream) LogPrintf("%s is not written: the runtime refused a file over its handle.", kRestartLogName);
  return stream;
}

}  // namespace

ProgressLog::ProgressLog() : file_(OpenFileOfItsOwn(kRestartLogNameW)) {}

void ProgressLog::Write(const char* line) {
  if (file_ && std::fputs(line, file_.get()) == EOF) LogPrintf("A line of %s is not written.", kRestartLogName);
}

void ProgressLog::Flush() {
  if (file_ && std::fflush(file_.get()) == EOF) LogPrintf("%s is not written to the disk.", kRestartLogName);
}

}  // namespace kivo
