#include "common/log_capture.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "common/files.h"
#include "common/paths.h"
#include "support/win/win.h"

namespace kivo_test {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  // A final newline adds no empty line, but inner ones count: "a\r\n\nb" gives "a", "" and "b".
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

bool LogMessageOf(const std::string& line, std::string* message) {
  const size_t end = line.find("} ");
  // The message follows the first "} ": `{x} done` gives "done".
  if (line.empty() || line[0] != '{' || end == std::string::npos) return false;
  *message = line.substr(end + 2);
  return true;
}

std::vector<std::string> LogMessages(const std::string& text) {
  std::vector<std::string> messages;
  for (std::string& line : SplitLines(text)) {
    std::string message;
    messages.push_back(LogMessageOf(line, &message) ? message : line);
  }
  return messages;
}

LogCapture::LogCapture() : path_(TempFolder() + ScratchName(L"log") + L".txt") {
  // Text buffered earlier still belongs to the old target.
  std::fflush(stdout);
  saved_fd_ = _dup(_fileno(stdout));
  const int fd = _wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd >= 0) {
    _dup2(fd, _fileno(stdout));
    // stdout now holds its own duplicate, so this descriptor can go.
    _close(fd);
  }
}

LogCapture::~LogCapture() {
  Stop();
  ::DeleteFileW(path_.c_str());
}

void LogCapture::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // Must come before the switch back, or buffered text would miss the file.
  std::fflush(stdout);
  if (saved_fd_ >= 0) {
    _dup2(saved_fd_, _fileno(stdout));
    _close(saved_fd_);
    saved_fd_ = -1;
  }
}

std::vector<std::string> LogCapture::Messages() {
  Stop();
  return LogMessages(ReadFileBytes(path_));
}

}  // namespace kivo_test
