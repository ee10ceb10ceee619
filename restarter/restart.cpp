#include "restarter/restart.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "restarter/client_start.h"
#include "restarter/command_line.h"
#include "restarter/crash_loop.h"
#include "restarter/progress_log.h"
#include "support/client/client.h"
#include "support/client/folders.h"
#include "support/fs/file_util.h"
#include "support/log/log.h"
#include "support/text/argument_string.h"
#include "support/win/win.h"

namespace kivo {
namespace {

// The longest the client is given to finish crashing; after that it is
// started anyway, even though the old process may still exist.
constexpr DWORD kCrashedProcessWaitMs = 60000;

constexpr char kWaitingLine[] = "Waiting on crashed process.\n";
constexpr char kDoneWaitingLine[] = "Done waiting on crashed process.\n";
constexpr char kNotSeenLine[] = "Crashed process ID not seen (already exited).\n";
// Its text stays as the file's readers know it, though the start no longer
// goes through the shell.
constexpr char kLaunchLine[] = "Calling ShellExecute.\n";

// Room for the longest state a restarter hands on, two 20-digit numbers and
// a blank; a longer value is none of them and is not read.
constexpr DWORD kRestartStateUnits = 64;
constexpr uint64_t kMillisecondsPerSecond = 1000;

std::string NotRestartingLine() {
  return "Not restarting: the client crashed " + std::to_string(kMaxRestartsInARow) +
         " times in a row within " + std::to_string(kShortRunMs / kMillisecondsPerSecond) + " seconds of its start.\n";
}

// The state that the crashed client handed back in its environment; none
// when it has none, or one that is too long or malformed.
std::optional<RestartState> HandedBackState() {
  char text[kRestartStateUnits] = {};
  const DWORD length = ::GetEnvironmentVariableA(kRestartStateVariable, text, kRestartStateUnits);
  if (length == 0 || length >= kRestartStateUnits) return std::nullopt;
  return ParseRestartState(text);
}

HANDLE OpenCrashedProcess(const RestartCommandLine& command_line) {
  if (!command_line.id_reached) return nullptr;
  // The id goes to the system as the DWORD it was meant to be.
  return ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(command_line.crashed_pid));
}

}  // namespace

bool ChdirToInstallDir() noexcept {
  try {
    const std::string install_dir = kivoGetInstallDir();
    Utf8CreateDirectory(install_dir.c_str());
    if (Utf8ChangeDirectory(install_dir.c_str()) != 0) {
      LogPrintf("Unable to chdir to %s.\n", install_dir.c_str());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LogPrintf("Unable to find the install folder: %s", e.what());
  } catch (...) {
    LogPrintf("Unable to find the install folder.");
  }
  return false;
}

int RunRestarter(const char* command_line) {
  const RestartCommandLine parsed = ParseRestartCommandLine(command_line);
  if (!parsed.option_found) return kRestartExitNoOption;
  // The client's run ended when it called for the restarter, however long
  // its process then takes to go.
  const RestartDecision decision = DecideRestart(HandedBackState(), ::GetTickCount64());

  // Held until the restarter exits, on purpose: the launch follows at once
  // and the process ends with it, which closes the handle.
  const HANDLE crashed = OpenCrashedProcess(parsed);

  ChdirToInstallDir();

  ProgressLog progress;
  if (crashed != nullptr) {
    progress.Write(kWaitingLine);
    progress.Flush();
    // Ended, timed out or failed: the client is started in every case.
    ::WaitForSingleObject(crashed, kCrashedProcessWaitMs);
    progress.Write(kDoneWaitingLine);
  } else {
    progress.Write(kNotSeenLine);
  }
  if (!decision.restart) {
    // Nothing is started, so no launch line either.
    progress.Write(NotRestartingLine().c_str());
    return kRestartExitDone;
  }
  progress.Write(kLaunchLine);
  // The install folder's own client, also when the folder could not be
  // entered: never one that a search for the name would find elsewhere.  A
  // failed start has only the log to tell: the restarter has no window and
  // its caller has gone.
  const RestartState handed_on = {decision.restarts_in_a_row, ::GetTickCount64()};
  // The parameters as the caller gave them: the narrow text has a "best fit"
  // for each character that the code page lacks ("x" for the fullwidth U+FF58,
  // "?" for one it has nothing like), and a file name so changed names
  // another file.
  const std::wstring wide_command_line = WideArgumentString();
  StartInstalledClient(kivoGetInstallDir(), RestartParameters(wide_command_line.c_str()),
                       FormatRestartState(handed_on));
  return kRestartExitDone;
}

}  // namespace kivo
