#include "support/log_file.h"

#include <cstring>

#include "support/log.h"
#include "support/log_text.h"
#include "support/unique_handle.h"
#include "support/win.h"

namespace {

// Appending, as two processes need, and shared so that each of them, and a
// reader, can have the file open at once.
constexpr DWORD kAppendAccess = FILE_APPEND_DATA;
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

std::string AnsiToUtf8(const char* text) {
  const int units = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(bytes) - 1);
  return utf8;
}

// Every line feed written as CR LF, as standard output's text mode does.
void AppendWithCrLf(std::string& line, const std::string& text) {
  for (char c : text) {
    if (c == '\n') line += '\r';
    line += c;
  }
}

void WriteWhole(const char* bytes, size_t size) {
  DWORD written = 0;
  ::WriteFile(g_file, bytes, static_cast<DWORD>(size), &written, nullptr);
}

void Keep(const std::string& line) {
  if (line.size() > sizeof(g_backlog) - g_backlog_size) return;
  std::memcpy(g_backlog + g_backlog_size, line.data(), line.size());
  g_backlog_size += line.size();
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

void ForgoLogFile() {
  LogLock();
  g_forgone = true;
  g_backlog_size = 0;
  LogUnlock();
}

bool LogFileIsOpen() { return g_file != nullptr; }

void LogFileAddPrefix(const char* prefix) {
  if (g_forgone && !LogFileIsOpen()) return;
  const size_t size = std::strlen(prefix);
  if (size > sizeof(g_pending) - g_pending_size) return;
  std::memcpy(g_pending + g_pending_size, prefix, size);
  g_pending_size += size;
}

void LogFileEndLine(const char* message, const char* system_error_text) {
  if (g_forgone && !LogFileIsOpen()) return;
  const ktl::last_error_keeper keep;
  try {
    const std::string text = system_error_text == nullptr
                                 ? std::string(message)
                                 : ReplaceFirstSysErrorToken(message, AnsiToUtf8(system_error_text));
    std::string line(g_pending, g_pending_size);
    g_pending_size = 0;
    AppendWithCrLf(line, text + "\n");
    if (LogFileIsOpen()) {
      WriteWhole(line.data(), line.size());
    } else {
      Keep(line);
    }
  } catch (...) {
    // Without memory the line is lost to the file only.
    g_pending_size = 0;
  }
}

}  // namespace kivo
