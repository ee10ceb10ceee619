#include "uninstaller/log_file_option.h"

#include <string>

#include "support/log/log.h"
#include "support/log/log_file.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"
#include "support/win/win.h"
#include "uninstaller/log_option.h"

namespace kivo {
namespace {

constexpr char kNotOpened[] = "Log file not opened, ";

void OpenNamedLogFile(const std::wstring& path, const std::wstring& arguments) {
  const std::string shown = Utf16ToUtf8(path);
  if (!IsFullyQualifiedWindowsPath(path)) {
    LogPrintf("%sits path is not a full path (C:\\... or \\\\server\\...): [%s]", kNotOpened, shown.c_str());
    return;
  }
  if (!OpenLogFile(path)) {
    LogPrintf("%s[%s] could not be opened: __syserror__", kNotOpened, shown.c_str());
    return;
  }
  // Both instances of a relocated run write here; the process id tells
  // their lines apart where the thread ids do not.
  LogFilePrintf("Log file opened by process %lu, arguments [%s]", static_cast<unsigned long>(::GetCurrentProcessId()),
                Utf16ToUtf8(arguments).c_str());
}

}  // namespace

void StartLogFile(const std::wstring& arguments) {
  const WideLogOption option = FindLogOption(arguments);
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
