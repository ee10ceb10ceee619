#include "uninstaller/uninstall_flow.h"

#include <optional>
#include <string>

#include "support/client/folders.h"
#include "support/log/log_file.h"
#include "support/process/process_user.h"
#include "support/text/argument_string.h"
#include "support/win/unique_handle.h"
#include "uninstaller/client_stop.h"
#include "uninstaller/dialogs.h"
#include "uninstaller/log_file_option.h"
#include "uninstaller/relocated_run.h"
#include "uninstaller/relocation/outcome_channel.h"
#include "uninstaller/relocation/relocation.h"
#include "uninstaller/removal/client_removal.h"
#include "uninstaller/removal/removal_record.h"
#include "uninstaller/removal/removal_sink.h"
#include "uninstaller/run_end.h"
#include "uninstaller/run_guard.h"
#include "uninstaller/starters_file.h"
#include "uninstaller/survey_page.h"

namespace kivo {
namespace {

// Without -wait the starter ends once its copy runs.  Its copy would meet
// another run too, after this instance's start-up made the client's data
// folder again.
int HandTheRunToACopy(const ProcessUser& user, const std::string& own_path, const char* temp_dir) {
  if (AnotherRunHolds(user)) return EndMeetingAnotherRun(false);
  return RunCopy(own_path, temp_dir, false);
}

// Holds the user's uninstall for this instance in `own_run`; the code the
// run ends with when it may not go on.  A starter that waits stays for the
// whole uninstall, and its own file may leave the install folder for the
// copy's: it holds the user's run from its start, so that a second start of
// the same file meets that run, not a file that has moved away, and its copy
// shares the hold.
std::optional<int> HoldTheRun(const ProcessUser& user, bool relocate, bool wait, ktl::unique_handle* own_run) {
  if (!relocate) TakeOutcomeChannel();
  const RunHolder holder = !relocate && StarterWaits() ? RunHolder::kStarter : RunHolder::kNone;
  bool another_runs = false;
  *own_run = TakeUninstallMutex(user, holder, &another_runs);
  if (another_runs) return EndMeetingAnotherRun(wait);
  if (!*own_run) return kExitFailed;
  return std::nullopt;
}

// The removal, its result and the end of the run.  What became of each
// target is recorded only for the log file, and for a starter's own file
// left in the install folder, to tell what is left beside it: without
// either the run makes no call it did not make before.
int RemoveTheClientAndEnd(const RunOptions& options) {
  const SurveyPage survey = ReadSurveyPage();
  RemovalRecorder recorder;
  NoRecords no_records;
  RemovalSink& sink = LogFileIsOpen() || StartersFileIsThere() ? static_cast<RemovalSink&>(recorder) : no_records;
  const bool all_found = RemoveTheClient(&sink) || OnlyTheStartersFileIsLeft(recorder.records());

  const char* const result = all_found ? kAllFoundText : kNotAllFoundText;
  if (options.confirm) ShowResult(result);
  sink.RemovalDone(result, options.confirm);
  const int end = EndAfterTheResult(survey);
  if (options.wait) return all_found ? kWaitExitRemoved : kWaitExitNotAllRemoved;
  return end;
}

}  // namespace

int RunUninstall(const char* arguments) {
  StartLogFile(WideArgumentString());
  const RunOptions options = ReadRunOptions(arguments);
  // Before the relocation too: run as the system account, no instance
  // makes a copy in that account's temporary folder either.
  const std::optional<ProcessUser> user = UserToRunAs();
  if (!user) return kExitFailed;
  const std::string own_path = kivoGetThisFilename();
  const char* temp_dir = kivoGetTempDir();

  const bool relocate = MustRelocate(own_path, kivoGetInstallDir(), temp_dir);
  if (relocate && !options.wait) return HandTheRunToACopy(*user, own_path, temp_dir);
  ktl::unique_handle own_run;
  if (const std::optional<int> end = HoldTheRun(*user, relocate, options.wait, &own_run)) return *end;
  if (relocate) return RunCopy(own_path, temp_dir, options.wait);
  if (!UserLetsTheRunGoOn(options)) return options.wait ? kWaitExitCancelled : kExitDeclined;
  return RemoveTheClientAndEnd(options);
}

}  // namespace kivo
