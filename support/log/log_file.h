// A file that receives the diagnostic log's lines as well as standard
// output: the same prefix and text, each line ended by CR LF as standard
// output's text mode ends it, in UTF-8 (the system's error texts, which the
// log writes in the ANSI code page on standard output, are converted).
//
// The file is opened for appending and shared for reading and writing, so
// that two processes can add to it at once and a reader can follow it; each
// line goes in one write, so lines of two processes never mix.  Lines that
// the process wrote before the file was opened (its start-up lines) are
// kept in memory, up to kLogBacklogSize bytes, and go to the file first.
#pragma once

#include <cstddef>
#include <string>

namespace kivo {

inline constexpr size_t kLogBacklogSize = 16384;

// Opens `path` (a full path) for appending, creating it when missing; once
// open it is held until the process ends.  False when it cannot be opened,
// with the cause in the thread's last error; the log then stays as it was.
bool OpenLogFile(const std::wstring& path);

// Says that this process will open no log file: its kept lines are dropped.
void ForgoLogFile();

bool LogFileIsOpen();

// Called by the log while it holds its lock: the prefix of a line, then its
// message (with the first "__syserror__" standing for `system_error_text`,
// the ANSI text, or null when the message has no token).
void LogFileAddPrefix(const char* prefix);
void LogFileEndLine(const char* message, const char* system_error_text);

}  // namespace kivo
