// The end of a run: what is left once the result is known, and the end of
// a run that meets another one of the same user.
#pragma once

#include "uninstaller/survey_page.h"

namespace kivo {

// Opens the survey page when it is to open, schedules the program's own
// file for deletion at the next restart and deletes it at once where it
// can: kExitOwnFileDeleted when it could, kExitOwnFileKept otherwise, also
// when something failed on the way (exit_codes.h).
int EndAfterTheResult(const SurveyPage& survey) noexcept;

// Another run of the user holds the uninstall: the folders this instance's
// start-up made are taken back, and the run ends with kExitAlreadyRunning,
// or kWaitExitAlreadyRunning with `wait`.
int EndMeetingAnotherRun(bool wait);

}  // namespace kivo
