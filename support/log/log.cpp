#include "support/log/log.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "support/log/log_file.h"
#include "support/log/log_format.h"
#include "support/log/log_lock.h"
#include "support/log/log_text.h"
#include "support/win/system_error_text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace {

constexpr size_t kMessageBufferSize = 4096;
// The formatter is offered less than the whole buffer, so a message holds
// at most 4080 bytes.
constexpr size_t kMessageFormatSize = 4081;
// A character of the system's text takes at most two bytes in an ANSI code
// page.
constexpr int kMaxAnsiBytesPerUnit = 2;

// Set, under the lock, while a line goes to the log file alone.
bool g_file_only = false;

}  // namespace

void LogPrefix() {
  const ktl::last_error_keeper keep;
  const DWORD thread_id = ::GetCurrentThreadId();
  // Called under the lock, so the clock has started.
  const uint32_t elapsed_ms = LogElapsedMilliseconds();
  const double seconds = static_cast<double>(elapsed_ms) / 1000.0;
  char prefix[kFormatBufferSize];
  prefix[0] = '\0';
  FormatToBuffer(prefix, kLogPrefixFormat, seconds, static_cast<unsigned>(thread_id));
  // A GUI program's standard output is often no file at all: a line that
  // cannot be written has no one to be told to.
  if (!g_file_only) (void)std::fputs(prefix, stdout);
  kivo::LogFileAddPrefix(prefix);
}

void LogMessage(const char* format, va_list args) {
  char message[kMessageBufferSize];
  std::memset(message, 0, sizeof(message));
  LogInit();
  if (format == nullptr) return;
  size_t length;
  {
    const ktl::last_error_keeper keep;
    length = kivo::FormatLogMessage(message, kMessageFormatSize, format, args);
  }
  // The length, not strlen: a message may hold NUL bytes, and only its real
  // end decides whether it is empty and which line feeds are trailing.  A
  // text that did not fit holds its first 4080 bytes, or fewer where an
  // escape would not fit whole.
  if (length == 0) return;
  length = kivo::TrimTrailingLineFeeds(message, length);
  message[length] = '\0';
  LogWriteText(message);
}

void LogWriteText(const char* text) {
  if (!kivo::HasSysErrorToken(text)) {
    if (!g_file_only) {
      (void)std::fputs(text, stdout);
      (void)std::fputc('\n', stdout);
    }
    kivo::LogFileEndLine(text, nullptr);
    return;
  }
  char error_text[kSysErrorTextSize];
  GetSysErrorText(error_text);
  const std::string line = kivo::ReplaceFirstSysErrorToken(text, error_text);
  if (!g_file_only) {
    (void)std::fputs(line.c_str(), stdout);
    (void)std::fputc('\n', stdout);
  }
  kivo::LogFileEndLine(text, error_text);
}

void GetSysErrorText(char* buffer) {
  const DWORD error = ::GetLastError();
  std::memset(buffer, 0, kSysErrorTextSize);
  wchar_t wide[kSysErrorTextSize];
  const size_t wide_length = kivo::SystemErrorText(error, wide, kSysErrorTextSize);
  if (wide_length == 0) return;
  // In the ANSI code page, as the log has always had the system's text.
  char system_text[kSysErrorTextSize * kMaxAnsiBytesPerUnit + 1] = {};
  if (::WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(wide_length), system_text,
                            static_cast<int>(sizeof(system_text) - 1), nullptr, nullptr) == 0) {
    return;
  }
  strncpy_s(buffer, kSysErrorTextSize, system_text, _TRUNCATE);
  kivo::TrimTrailingSpace(buffer);
  // A system text with a line break inside, or an insert's text, must not
  // start a line of its own either.
  const std::string_view text(buffer);
  if (!kivo::HasControlCharacters(text)) return;
  char escaped[kSysErrorTextSize];
  const size_t escaped_length = kivo::EscapeControlCharacters(text, escaped, kSysErrorTextSize - 1);
  std::memcpy(buffer, escaped, escaped_length);
  buffer[escaped_length] = '\0';
}

int FormatToBuffer(char* buffer, const char* format, ...) {  // NOLINT(cert-dcl50-cpp): printf-style by contract
  if (buffer == nullptr || format == nullptr) return -1;
  va_list args;
  va_start(args, format);
  const int written = _vsnprintf_s(buffer, kFormatBufferSize, _TRUNCATE, format, args);
  va_end(args);
  return written < 0 ? kFormatBufferSize : written;
}

void LogPrintf(const char* format, ...) {  // NOLINT(cert-dcl50-cpp): printf-style by contract
  LogLock();
  LogPrefix();
  va_list args;
  va_start(args, format);
  LogMessage(format, args);
  va_end(args);
  LogUnlock();
}

void LogFilePrintf(const char* format, ...) {  // NOLINT(cert-dcl50-cpp): printf-style by contract
  LogLock();
  if (kivo::LogFileIsOpen()) {
    g_file_only = true;
    LogPrefix();
    va_list args;
    va_start(args, format);
    LogMessage(format, args);
    va_end(args);
    g_file_only = false;
  }
  LogUnlock();
}
