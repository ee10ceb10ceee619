#include "uninstaller/client_stop.h"

#include <string>

#include "support/client/client.h"
#include "support/client/folders.h"
#include "support/log/log.h"
#include "support/process/kill_process.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"
#include "uninstaller/dialogs.h"

namespace kivo {
namespace {

// True when the client runs: its mutex exists already, or cannot be made.
bool ClientIsRunning() {
  ::SetLastError(ERROR_SUCCESS);
  HANDLE mutex = ::CreateMutexA(nullptr, TRUE, kClientMutexName);
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    ktl::unique_handle close(mutex);
    return true;
  }
  // A new mutex is held, and owned, until the process ends: a client
  // started during the removal finds it and takes itself for a second
  // instance.
  return mutex == nullptr;
}

// The client's module path has one backslash before its name; an install
// folder written with a trailing backslash ("C:\Kivo\") would otherwise
// give a path with two, which matches no running client.
void StopClient() {
  std::string folder = kivoGetInstallDir();
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  ktl::kill_process(Utf8ToUtf16(folder) + kClientExeLeafW);
}

}  // namespace

bool UserLetsTheRunGoOn(const RunOptions& options) {
  if (ClientIsRunning()) {
    if (options.stop_client) {
      LogPrintf("Kivo is running; %s stops it without asking.", kStopClientOption);
    } else if (!UserSaysYes(kClientRunningText)) {
      return false;
    }
    StopClient();
    return true;
  }
  return !options.confirm || UserSaysYes(kConfirmText);
}

}  // namespace kivo
