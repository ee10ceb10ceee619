#include "restarter/client_start.h"

#include <string>
#include <vector>

#include "restarter/consent_start.h"
#include "support/client/client.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/text/windows_path.h"
#include "support/win/win.h"

namespace kivo {
namespace {

// The program's own path in quotes, then its parameters after one blank,
// as the client reads its command line.
std::vector<wchar_t> CommandLine(const std::wstring& program, const wchar_t* parameters) {
  std::wstring line = L"\"" + program + L"\"";
  if (parameters != nullptr) line += L" " + std::wstring(parameters);
  return std::vector<wchar_t>(line.c_str(), line.c_str() + line.size() + 1);
}

// CreateProcessW rather than ShellExecute: given a program's full path, it
// runs exactly that file, or nothing.  ShellExecute would hand a full path
// to the file's association, which a per-user class (HKCU\Software\Classes,
// "exefile" or ".exe") may point to another program, and it would load
// shell extensions into the restarter on the way.  Only a program that asks
// for elevation, which CreateProcessW cannot give, goes to the shell, by the
// same full path, in its own folder.
void StartProgram(const std::wstring& program, const wchar_t* parameters, const std::wstring& folder) {
  std::vector<wchar_t> command_line = CommandLine(program, parameters);
  // Ready before the call, so that nothing runs between its failure and the
  // log line that shows its cause.
  const std::string program_text = Utf16ToUtf8(program);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  ktl::unique_process_information started;
  // No handles are inherited; a null folder keeps the current one.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, started.put())) {
    const DWORD error = ::GetLastError();
    if (error == kErrorElevationRequired) {
      StartWithConsent(program, parameters, folder);
      return;
    }
    LogPrintf("The client was not started from [%s]: __syserror__", program_text.c_str());
    return;
  }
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

void StartInstalledClient(const std::string& install_dir, const wchar_t* parameters,
                          const std::string& restart_state) {
  const std::wstring folder = Utf8ToUtf16(install_dir);
  const std::wstring program = JoinWindowsPath(folder, kClientExeLeafW);
  // A relative install folder would name a file in whatever folder or drive
  // the restarter's caller started it from.
  if (!IsFullyQualifiedWindowsPath(program)) {
    LogPrintf("The client was not started: [%s] is not a full path.", Utf16ToUtf8(program).c_str());
    return;
  }
  HandOnRestartState(restart_state);
  StartProgram(program, parameters, folder);
}

}  // namespace kivo
