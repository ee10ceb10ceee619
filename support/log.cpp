#include "support/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/log_file.h"
#include "support/log_format.h"
#include "support/log_text.h"
#include "support/millisecond_tick.h"
#include "support/system_error_text.h"
#include "support/unique_handle.h"
#include "support/win.h"

namespace {

constexpr size_t kMessageBufferSize = 4096;
// The formatter is offered less than the whole buffer, so a message holds
// at most 4080 bytes.
constexpr size_t kMessageFormatSize = 4081;
// A character of the system's text takes at most two bytes in an ANSI code
// page.
constexpr int kMaxAnsiBytesPerUnit = 2;

bool g_initialised = false;
bool g_have_base_time = false;
uint32_t g_base_time = 0;
// Lives until the process ends: lines may still be written by exit code.
CRITICAL_SECTION* g_lock = nullptr;
// The lock when no memory can be had for it: the log is what tells of such
// a failure, so it must keep working.
CRITICAL_SECTION g_fallback_lock;
kivo::log_testing::TickSource g_tick_source = nullptr;
// Set, under the lock, while a line goes to the log file alone.
bool g_file_only = false;

uint32_t Tick() { return g_tick_source ? g_tick_source() : kivo::MillisecondTick(); }

}  // namespace

void LogInit() {
  if (g_initialised) return;
  // A log statement must leave the thread's last error as it found it until
  // the system text is read, so every step restores it.
  const ktl::last_error_keeper keep;
  if (!g_have_base_time) {
    g_base_time = Tick();
    g_have_base_time = true;
  }
  g_lock = static_cast<CRITICAL_SECTION*>(std::malloc(sizeof(CRITICAL_SECTION)));
  if (g_lock == nullptr) g_lock = &g_fallback_lock;
  ::InitializeCriticalSection(g_lock);
  g_initialised = true;
}

uint32_t LogElapsedMilliseconds() { return g_have_base_time ? Tick() - g_base_time : 0; }

void LogLock() {
  LogInit();
  const ktl::last_error_keeper keep;
  ::EnterCriticalSection(g_lock);
}

void LogUnlock() {
  LogInit();
  const ktl::last_error_keeper keep;
  ::LeaveCriticalSection(g_lock);
}

void LogPrefix() {
  const ktl::last_error_keeper keep;
  const DWORD thread_id = ::GetCurrentThreadId();
  // Unsigned 32-bit difference: right across the tick's wrap-around.
  const uint32_t elapsed_ms = Tick() - g_base_time;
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

void kivo::log_testing::SetTickSource(TickSource source) { g_tick_source = source; }
