#include "restarter/client_start.h"

#include <optional>
#include <string>
#include <vector>

#include "support/client.h"
#include "support/log.h"
#include "support/platform_text.h"
#include "support/text.h"
#include "support/unique_handle.h"
#include "support/windows_path.h"
#include "support/win.h"

namespace kivo {
namespace {

// The program's own path in quotes, then its parameters after one blank,
// as the client reads its command line.
std::vector<wchar_t> CommandLine(const std::wstring& program, const std::optional<std::wstring>& parameters) {
  std::wstring line = L"\"" + program + L"\"";
  if (parameters) line += L" " + *parameters;
  return std::vector<wchar_t>(line.c_str(), line.c_str() + line.size() + 1);
}

// CreateProcessW rather than ShellExecute: given a program's full path, it
// runs exactly that file, or nothing.  ShellExecute would hand a full path
// to the file's association, which a per-user class (HKCU\Software\Classes,
// "exefile" or ".exe") may point to another program, and it would load
// shell extensions into the restarter on the way.
void StartProgram(const std::wstring& program, const std::optional<std::wstring>& parameters) {
  std::vector<wchar_t> command_line = CommandLine(program, parameters);
  // Ready before the call, so that nothing runs between its failure and the
  // log line that shows its cause.
  const std::string program_text = Utf16ToUtf8(program);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started = {};
  // No handles are inherited; a null folder keeps the current one.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    LogPrintf("The client was not started from [%s]: __syserror__", program_text.c_str());
    return;
  }
  const ktl::unique_handle process(started.hProcess);
  const ktl::unique_handle thread(started.hThread);
}

// The client inherits the restarter's own environment (CreateProcessW with
// none of its own), and the restarter starts nothing else: the variable set
// here reaches the client alone, and the system keeps the block in order.
// Without it the client's next crash counts as a first one.
void HandOnRestartState(const std::string& restart_state) {
  if (::SetEnvironmentVariableA(kRestartStateVariable, restart_state.c_str())) return;
  LogPrintf("The client is started without its restart state: __syserror__");
}

}  // namespace

void StartInstalledClient(const std::string& install_dir, const char* parameters,
                          const std::string& restart_state) {
  const std::wstring program = JoinWindowsPath(Utf8ToUtf16(install_dir), kClientExeLeafW);
  // A relative install folder would name a file in whatever folder or drive
  // the restarter's caller started it from.
  if (!IsFullyQualifiedWindowsPath(program)) {
    LogPrintf("The client was not started: [%s] is not a full path.", Utf16ToUtf8(program).c_str());
    return;
  }
  std::optional<std::wstring> wide_parameters;
  if (parameters != nullptr) {
    wide_parameters = CodePageToUtf16Exactly(parameters);
    if (!wide_parameters) {
      LogPrintf("The client was not started: its parameters are not text of the system code page.");
      return;
    }
  }
  HandOnRestartState(restart_state);
  StartProgram(program, wide_parameters);
}

}  // namespace kivo
