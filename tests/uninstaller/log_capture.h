// Captures the diagnostic log of the test process: standard output is
// pointed at a scratch file while the object lives.
#pragma once

#include <string>
#include <vector>

namespace kivo_test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Ends the capture and gives each line written since it began, without
  // its "{seconds thread} " prefix; a line without that prefix stays whole.
  std::vector<std::string> Messages();

 private:
  void Stop();

  std::wstring path_;
  int saved_fd_ = -1;
  bool stopped_ = false;
};

}  // namespace kivo_test
