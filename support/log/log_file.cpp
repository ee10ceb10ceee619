#include "support/log/log_file.h"

#include <cstring>

#include "support/log/log_lock.h"
#include "support/log/log_text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace {

// Appending, as two processes need, and shared so that each of them, and a
// reader, can have the file open at once.  Reading, for the lock of each
// write (WriteWhole), which needs it.
constexpr DWORD kAppendAccess = FILE_APPEND_DATA | GENERIC_READ;
constexpr DWORD kShareForAppenders = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Everything here is constant-initialised: start-up lines come from other
// files' objects, which may be made before this file's.
//
// Held until the process ends: the last lines are written at its end.
HANDLE g_file = nullptr;
bool g_forgone = false;
// Kept in static storage so that start-up needs no allocation for it.
char g_backlog[kivo::kLogBacklogSize];
size_t g_backlog_size = 0;
// The prefix of the line being written; more than one when a message was
// empty, as on standard output, which then has them on one line.
char g_pending[1024];
size_t g_pending_size = 0;

// Room for the prefixes, a message of 4080 bytes whose every byte may be a
// line feed that becomes CR LF, a system text grown to UTF-8 and a line end.
constexpr size_t kLineSize = sizeof(g_pending) + 2 * 4096 + 3 * 256 + 2;
char g_line[kLineSize];
size_t g_line_size = 0;

// Every line feed written as CR LF, as standard output's text mode does;
// what does not fit is cut.
void Append(const char* text, size_t size) {
  for (size_t i = 0; i < size && g_line_size + 2 <= kLineSize; ++i) {
    if (text[i] == '\n') g_line[g_line_size++] = '\r';
    g_line[g_line_size++] = text[i];
  }
}

void Append(const char* text) { Append(text, std::strlen(text)); }

// The system's ANSI text as UTF-8.  On the stack: a log line needs no heap.
void AppendAnsiAsUtf8(const char* text) {
  wchar_t wide[256];
  char utf8[3 * 256];
  const int units = ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 256);
  if (units <= 0) return;
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof(utf8), nullptr, nullptr);
  if (bytes > 0) Append(utf8);
}

void AppendMessage(const char* message, const char* system_error_text) {
  const char* token = system_error_text ? std::strstr(message, kivo::kSysErrorToken) : nullptr;
  if (token == nullptr) return Append(message);
  Append(message, static_cast<size_t>(token - message));
  AppendAnsiAsUtf8(system_error_text);
  Append(token + std::strlen(kivo::kSysErrorToken));
}

// Windows appends each write of an appending handle whole, at the end at
// that moment; Wine takes the end before it writes, so that two processes
// writing at once overwrite each other's lines.  So each write holds a lock
// on a byte far beyond any log's end, which only the writers take.
constexpr DWORD kLockByteLow = 0xFFFFFFFF;
constexpr DWORD kLockByteHigh = 0x7FFFFFFF;  // the last byte a file may have

void WriteWhole(const char* bytes, size_t size) {
  OVERLAPPED lock_byte = {};
  lock_byte.Offset = kLockByteLow;
  lock_byte.OffsetHigh = kLockByteHigh;
  const bool locked = ::LockFileEx(g_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_byte) != FALSE;
  DWORD written = 0;
  ::WriteFile(g_file, bytes, static_cast<DWORD>(size), &written, nullptr);
  if (locked && !::UnlockFileEx(g_file, 0, 1, 0, &lock_byte)) {
    // A lock that stays would hold every later write, this process's own
    // next one first, for good.  Closing the file ends it; the log goes on
    // on standard output alone.
    ::CloseHandle(g_file);
    g_file = nullptr;
    g_forgone = true;
  }
}

void Keep(const char* line, size_t size) {
  if (size > sizeof(g_backlog) - g_backlog_size) return;
  std::memcpy(g_backlog + g_backlog_size, line, size);
  g_backlog_size += size;
}

}  // namespace

namespace kivo {

bool OpenLogFile(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), kAppendAccess, kShareForAppenders, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LogLock();
  g_file = file;
  // The kept lines in one write as well, so they stay together.
  if (g_backlog_size > 0) WriteWhole(g_backlog, g_backlog_size);
  g_backlog_size = 0;
  LogUnlock();
  return true;
}

// Without the log's lock, which would start the log (and its clock) when no
// line has been written yet: only the main thread writes lines.
void ForgoLogFile() {
  g_forgone = true;
  g_backlog_size = 0;
}

bool LogFileIsOpen() { return g_file != nullptr; }

void LogFileAddPrefix(const char* prefix) {
  if (g_forgone && !LogFileIsOpen()) return;
  const size_t size = std::strlen(prefix);
  if (size > sizeof(g_pending) - g_pending_size) return;
  std::memcpy(g_pending + g_pending_size, prefix, size);  // NOLINT(bugprone-not-null-terminated-result): bytes, sized

  g_pending_size += size;
}

void LogFileEndLine(const char* message, const char* system_error_text) {
  if (g_forgone && !LogFileIsOpen()) return;
  const ktl::last_error_keeper keep;
  g_line_size = 0;
  Append(g_pending, g_pending_size);
  g_pending_size = 0;
  AppendMessage(message, system_error_text);
  Append("\n");
  if (LogFileIsOpen()) {
    WriteWhole(g_line, g_line_size);
  } else {
    Keep(g_line, g_line_size);
  }
}

}  // namespace kivo
