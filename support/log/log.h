// The diagnostic log: one line per statement on standard output,
//   "{<seconds since first use, %3.3f> <thread id, %04X>} <message>\n".
// The control characters that the message's arguments bring are escaped
// ("\n", "\x1B": log_format.h), the format's own stay; its trailing line
// feeds are dropped, it is cut to 4080 bytes, and its first "__syserror__"
// becomes the system's text for the thread's last error, escaped the same
// way.  Never throws, never flushes, never reports its own failures.
#pragma once

#include <cstdarg>

void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A log statement whose line goes only to the log file (log_file.h), with
// the same prefix; nothing when no file is open.  Standard output, whose
// lines callers rely on, does not get it.
void LogFilePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The steps of one statement, in the order LogPrintf takes them after
// LogLock (log_lock.h) and before LogUnlock: they are called only while the
// log lock is held.
void LogPrefix();
void LogMessage(const char* format, va_list args);
void LogWriteText(const char* text);

// Elapsed seconds and thread id; the blank after the brace is part of it.
inline constexpr char kLogPrefixFormat[] = "{%3.3f %04X} ";

inline constexpr int kSysErrorTextSize = 256;
inline constexpr int kFormatBufferSize = 256;

// Fills buffer[kSysErrorTextSize] with the system's text for the thread's
// last error, trailing white space removed; empty when there is none.
void GetSysErrorText(char* buffer);

// printf into buffer[kFormatBufferSize] with truncation: -1 for a null
// buffer or format, kFormatBufferSize when the text was cut, else the length.
int FormatToBuffer(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
