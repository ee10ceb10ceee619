#include "uninstaller/log_file_option.h"

#include <optional>
#include <string>

#include "support/log.h"
#include "support/log_file.h"
#include "support/platform_text.h"
#include "support/text.h"
#include "support/win.h"
#include "support/windows_path.h"
#include "uninstaller/log_option.h"

namespace kivo {
namespace {

constexpr char kNotOpened[] = "Log file not opened, ";

// The path as the log writes texts, UTF-8; its bytes as given when they are
// no text of the code page.
std::string Shown(const std::optional<std::wstring>& wide, const std::string& given) {
  return wide ? Utf16ToUtf8(wide->c_str(), -1) : given;
}

void OpenNamedLogFile(const std::string& given, const char* arguments_text) {
  const std::optional<std::wstring> path = CodePageToUtf16Exactly(given.c_str());
  if (!path) {
    LogPrintf("%sits path is not text of the system code page: [%s]", kNotOpened, given.c_str());
    return;
  }
  if (!IsFullyQualifiedWindowsPath(*path)) {
    LogPrintf("%sits path is not a full path (C:\\... or \\\\server\\...): [%s]", kNotOpened,
              Shown(path, given).c_str());
    return;
  }
  if (!OpenLogFile(*path)) {
    const DWORD error = ::GetLastError();
    const std::string shown = Shown(path, given);
    ::SetLastError(error);
    LogPrintf("%s[%s] could not be opened: __syserror__", kNotOpened, shown.c_str());
    return;
  }
  // Both instances of a relocated run write here; the process id tells
  // their lines apart where the thread ids do not.
  const std::optional<std::wstring> arguments = SystemCodePageToUtf16(arguments_text);
  LogFilePrintf("Log file opened by process %lu, arguments [%s]", static_cast<unsigned long>(::GetCurrentProcessId()),
                arguments ? Utf16ToUtf8(arguments->c_str(), -1).c_str() : "");
}

}  // namespace

void StartLogFile(const char* arguments) {
  const LogOption option = FindLogOption(arguments);
  switch (option.state) {
    case LogOptionState::kAbsent:
      ForgoLogFile();
      return;
    case LogOptionState::kNoPath:
      ForgoLogFile();
      LogPrintf("%s%s names no path.", kNotOpened, kLogOption);
      return;
    case LogOptionState::kUnclosedQuote:
      ForgoLogFile();
      LogPrintf("%sthe quote after %s is not closed.", kNotOpened, kLogOption);
      return;
    case LogOptionState::kPath:
      break;
  }
  OpenNamedLogFile(option.path, arguments);
  ForgoLogFile();
}

}  // namespace kivo
