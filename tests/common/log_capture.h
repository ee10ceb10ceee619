// The diagnostic log as tests read it: lines of "{seconds thread} message",
// split and stripped of their prefix, whether they came from a child's
// output or from this process's own standard output.
#pragma once

#include <string>
#include <vector>

namespace kivo_test {

// The lines of `text`, split at line feeds, a carriage return before one
// dropped; a last line without its line feed counts as well.
std::vector<std::string> SplitLines(const std::string& text);

// The message of a log line "{seconds thread} message"; false, with
// `message` untouched, for a line without that prefix.
bool LogMessageOf(const std::string& line, std::string* message);

// Each line of `text` without its log prefix; a line without one stays whole.
std::vector<std::string> LogMessages(const std::string& text);

// Captures the diagnostic log of the test process: standard output is
// pointed at a scratch file while the object lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Ends the capture and gives each line written since it began, as
  // LogMessages does.
  std::vector<std::string> Messages();

 private:
  void Stop();

  std::wstring path_;
  int saved_fd_ = -1;
  bool stopped_ = false;
};

}  // namespace kivo_test
