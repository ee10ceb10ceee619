/*
 * Points standard output at a scratch file at descriptor level and later reads the file back as
 * log lines. The constructor keeps a duplicate of the old descriptor and swaps the file in. Stop
 * puts the duplicate back; Messages and the destructor both go through it, so whichever comes
 * first ends the capture.
 */
#include "log_capture.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "test_util.h"

namespace kivo_test {

namespace {

std::wstring ScratchFileName() {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  static LONG counter = 0;
  return std::wstring(temp) + L"kivo_log_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(::InterlockedIncrement(&counter)) + L".txt";
}

std::string WithoutPrefix(const std::string& line) {
  const size_t end = line.find("} ");
  if (line.empty() || line[0] != '{' || end == std::string::npos) return line;
  return line.substr(end + 2);
}

}  // namespace

LogCapture::LogCapture() : path_(ScratchFileName()) {
  // Text still buffered belongs to the old output; unflushed, it would land in the scratch file
  // and be read as log lines.
  std::fflush(stdout);
  saved_fd_ = _dup(_fileno(stdout));
  const int fd = _wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd >= 0) {
    _dup2(fd, _fileno(stdout));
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
  // Flushed while the descriptor still points at the scratch file, or the last lines would miss
  // it.
  std::fflush(stdout);
  if (saved_fd_ >= 0) {
    _dup2(saved_fd_, _fileno(stdout));
    _close(saved_fd_);
    saved_fd_ = -1;
  }
}

std::vector<std::string> LogCapture::Messages() {
  Stop();
  std::vector<std::string> messages;
  const std::string text = ReadFileBytes(path_);
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(WithoutPrefix(line));
    begin = end + 1;
  }
  return messages;
}

}  // namespace kivo_test
