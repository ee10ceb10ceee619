#include "uninstaller/run_guard.h"

#include "support/log/log.h"
#include "support/win/win.h"

namespace kivo {

namespace {
constexpr char kAnotherRunLine[] = "Another uninstall of Kivo runs for this user; this one removes nothing.";
}  // namespace

// The uninstall removes the client of the user it runs as: under the
// system account, as deployment agents run by default, it would find that
// account's registry and folders, keep the user's registrations and remove
// the machine-wide files that the user's client needs.  Nothing when it
// must not go on, with one log line.
std::optional<ProcessUser> UserToRunAs() {
  std::optional<ProcessUser> user = ReadProcessUser();
  if (!user) {
    LogPrintf("The process's user could not be read, nothing is removed: __syserror__");
    return std::nullopt;
  }
  if (user->system_account) {
    LogPrintf("The uninstall runs as the system account; the uninstall must run as the user whose client it is.");
    return std::nullopt;
  }
  return user;
}

// One uninstall at a time for each user: a second one would find the first
// one's "KivoClientExe" mutex and ask about a client that does not run.
// The name holds the user's SID, and lies in the global namespace so that
// it is one object for all sessions: the same user's deployment in another
// session (a service's session 0, a second logon) meets it too.  Mutexes,
// unlike file mappings, need no privilege there.  Held until the process
// ends.  Empty, with one log line, when another run holds it
// (`another_runs`) or when it cannot be made.  A copy whose starter waits
// finds it made by that starter, and keeps it as well, so that the run
// stays held should the starter be killed.
bool AnotherRunHolds(const ProcessUser& user) {
  const std::string name = std::string(kUninstallMutexPrefix) + user.sid;
  const ktl::unique_handle mutex(::OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()));
  // A mutex of that name that may not be opened is held all the same; a
  // question that fails otherwise leaves it to the copy's own take.
  if (!mutex && ::GetLastError() != ERROR_ACCESS_DENIED) return false;
  LogPrintf(kAnotherRunLine);
  return true;
}

ktl::unique_handle TakeUninstallMutex(const ProcessUser& user, RunHolder holder, bool* another_runs) {
  *another_runs = false;
  const std::string name = std::string(kUninstallMutexPrefix) + user.sid;
  ::SetLastError(ERROR_SUCCESS);
  ktl::unique_handle mutex(::CreateMutexA(nullptr, FALSE, name.c_str()));
  const DWORD error = ::GetLastError();
  if (!mutex) {
    LogPrintf("The uninstall's own mutex could not be made, nothing is removed: __syserror__");
    return {};
  }
  if (error == ERROR_ALREADY_EXISTS && holder == RunHolder::kNone) {
    *another_runs = true;
    LogPrintf(kAnotherRunLine);
    return {};
  }
  return mutex;
}

}  // namespace kivo
