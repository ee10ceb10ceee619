#include "uninstaller/verified_start/suspended_start.h"

#include <vector>

#include "support/log/log.h"
#include "support/process/inherited_handles.h"
#include "support/text/text.h"
#include "support/win/scope_exit.h"
#include "uninstaller/verified_start/program_image.h"

namespace kivo {
namespace {

// A started program that is not this one ends with the code of a failed
// run, before any of its code has run.
constexpr UINT kStoppedExitCode = 2;
constexpr DWORD kStopWaitMs = 10000;

void Stop(HANDLE process) {
  ::TerminateProcess(process, kStoppedExitCode);
  ::WaitForSingleObject(process, kStopWaitMs);
}

bool SetJobLimit(HANDLE job, DWORD flags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = flags;
  return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) != FALSE;
}

// A job of its own that kills the copy with its last handle.  Without one
// (Windows 7 refuses a second job to a process that is in one already, as
// under some deployment tools) the copy still starts, guarded by this
// instance alone.
ktl::unique_handle JobThatKills(HANDLE process) {
  ktl::unique_handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job && SetJobLimit(job.get(), JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) &&
      ::AssignProcessToJobObject(job.get(), process) != FALSE) {
    return job;
  }
  LogPrintf("The temporary copy has no job of its own, it is stopped only if this instance lives to stop it: "
            "__syserror__");
  return ktl::unique_handle();
}

bool CreateSuspended(const CopyLaunch& launch, PROCESS_INFORMATION* started) {
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup.StartupInfo);
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_SHOW;
  std::wstring command_line = launch.command_line;
  if (launch.inherited == nullptr) {
    return ::CreateProcessW(launch.path.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                            nullptr, launch.directory.c_str(), &startup.StartupInfo, started) != FALSE;
  }
  // Only the one handle is inherited, none of this process's other
  // inheritable handles.
  const InheritedHandles inherited({launch.inherited});
  if (inherited.error() != ERROR_SUCCESS) {
    ::SetLastError(inherited.error());
    return false;
  }
  startup.StartupInfo.cb = sizeof(startup);
  startup.lpAttributeList = inherited.list();
  std::vector<wchar_t> environment = launch.environment;
  return ::CreateProcessW(launch.path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                          environment.empty() ? nullptr : environment.data(), launch.directory.c_str(),
                          &startup.StartupInfo, started) != FALSE;
}

}  // namespace

CopyProcess StartCopyProcess(const CopyLaunch& launch, const std::string& program) {
  const std::string path = Utf16ToUtf8(launch.path);
  ktl::unique_process_information started;
  if (!CreateSuspended(launch, started.put())) {
    LogPrintf("Temporary copy not started, [%s] could not be started: __syserror__", path.c_str());
    return CopyProcess();
  }
  // A copy started suspended is stopped on every way out until it has been
  // resumed, an exception included: left suspended it would wait for ever,
  // and so would whoever waits for it.  The job does the same where this
  // instance does not get that far (killed from outside).  The guard goes
  // before the job: a copy stopped on a way out ends with the code of a
  // failed run, not with the code the job's kill gives it.
  ktl::unique_handle job;
  ktl::scope_exit stop_unless_resumed([&started] { Stop(started.process()); });
  job = JobThatKills(started.process());
  if (!ProcessRunsImage(started.process(), program)) {
    LogPrintf("Temporary copy not started, what [%s] started is not this program; it was stopped before it ran.",
              path.c_str());
    return CopyProcess();
  }
  if (::ResumeThread(started.thread()) == static_cast<DWORD>(-1)) {
    LogPrintf("Temporary copy not started, [%s] could not be resumed: __syserror__", path.c_str());
    return CopyProcess();
  }
  stop_unless_resumed.release();
  CopyProcess copy;
  copy.process = started.take_process();
  if (job && !SetJobLimit(job.get(), 0)) {
    LogPrintf("The temporary copy's job could not let it go; this instance waits for the copy: __syserror__");
    copy.job = std::move(job);
  }
  return copy;
}

}  // namespace kivo
