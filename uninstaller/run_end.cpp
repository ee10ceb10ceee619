#include "uninstaller/run_end.h"

#include <exception>
#include <string>

#include "support/client/folders.h"
#include "support/fs/file_util.h"
#include "support/log/log.h"
#include "support/win/win.h"
#include "uninstaller/exit_codes.h"

namespace kivo {
namespace {

void ScheduleOwnFileDeletion() {
  wchar_t own_path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  // A cut path could name another file; the start of the run has already
  // stopped on such a path, so this is only a second line of defence.
  if (length == 0 || length >= MAX_PATH) return;
  ::MoveFileExW(own_path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

// Once the result has been shown, an error no longer stops the run with
// exit code 2, which would say that no success was shown: the survey page
// and the deletion of the own file are what is left, and an error there
// only means that the file is still there.
int EndAfterTheResult(const SurveyPage& survey) noexcept {
  try {
    if (survey.open) OpenSurveyPage(survey);
    ScheduleOwnFileDeletion();
    const std::string own_file = kivoGetThisFilename();
    return Utf8DeleteFile(own_file.c_str()) == 0 ? kExitOwnFileDeleted : kExitOwnFileKept;
  } catch (const std::exception& error) {
    LogPrintf("Own file not deleted: %s", error.what());
  } catch (...) {
    LogPrintf("Own file not deleted.");
  }
  return kExitOwnFileKept;
}

// This run's start-up made the client's data folder again where the other
// run had just removed it, which that run cannot see: taken back, empty.
int EndMeetingAnotherRun(bool wait) {
  RemoveFoldersItMade();
  return wait ? kWaitExitAlreadyRunning : kExitAlreadyRunning;
}

}  // namespace kivo
