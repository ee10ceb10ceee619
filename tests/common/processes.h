// Child processes of a test: started on the project's handle owners, their
// output captured, waited for, found by the path of their program file and
// stopped.
//
// Which helper for what:
//   a program beside the test (a sleeper, a stand-in client, a holder):
//       ChildProcess::Start, or ChildProcess::StartWhenReady for a helper
//       that says when it is set up; it is stopped when its owner goes
//   a program run to its end, its exit code and what it printed:
//       RunProcess
//   one output file for several children (both uninstaller instances):
//       OutputFile, handed to each start in StartOptions::output
//   a file or folder held open so that nobody can change or delete it:
//       HoldOpenWithoutSharing (common/files.h)
//   processes the test did not start, by their program file:
//       ProcessesByPath, WaitUntilNoProcess, StopProcessesAt
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <tlhelp32.h>

namespace kivo_test {

inline constexpr DWORD kGenerousWaitMs = 60000;

// Polls `condition` every `poll_ms` until it holds or `timeout_ms` have
// passed; whether it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms = kGenerousWaitMs, DWORD poll_ms = 10);

struct StartOptions {
  std::wstring cwd;          // empty: the test's own
  HANDLE output = nullptr;   // inheritable; standard output and error go there
  // An environment block for CreateProcessW; null: the test's environment.
  const std::vector<wchar_t>* environment = nullptr;
  // A DLL (full path) loaded into the program before its entry point runs
  // (see common/preload.h); empty: none.
  std::wstring preload_dll = {};
  // Standard output and error kept for ChildProcess::Output() (when no
  // `output` is given).
  bool capture_output = false;
  // Whether the owner terminates the process, if it still runs, when it goes.
  bool terminate_on_destroy = true;
  // The handles, each inheritable, that the child inherits besides `output`;
  // it inherits no other handle of the test's, however it was made.
  std::vector<HANDLE> handles_to_inherit = {};
};

class OutputFile;

// A child process and its handle: move-only; terminated, if it still runs,
// when it goes (unless started with terminate_on_destroy false), so that a
// failing test leaves nothing behind.  An empty owner is one that did not
// start.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `exe` with the argument text `args`, appended after the quoted
  // program path with one blank unless it is empty.  Empty when it cannot
  // start, or when its preload DLL cannot be loaded; error() says why.
  static ChildProcess Start(const std::wstring& exe, const std::wstring& args, const StartOptions& options = {});
  // Starts a helper that sets a named event once it is set up, and waits at
  // most `timeout_ms` for that.  The event's name takes the place of
  // "{ready}" in `args`.  Empty, with the helper terminated, when it ended or
  // the time ran out first.
  static ChildProcess StartWhenReady(const std::wstring& exe, const std::wstring& args,
                                     const StartOptions& options, DWORD timeout_ms);
  // A process the test did not start (a copy that a child started), owned
  // from here on; empty when it cannot be opened.
  static ChildProcess Open(DWORD process_id, bool terminate_on_destroy = true);

  explicit operator bool() const { return static_cast<bool>(process_); }
  // Why an empty owner did not start: the step that failed and the
  // system's text for its error.
  const std::string& error() const { return error_; }
  HANDLE handle() const { return process_.get(); }
  DWORD pid() const { return pid_; }

  bool Running() const;
  // The exit code once it ended; nothing while it runs or when it never
  // started.
  std::optional<DWORD> ExitCode() const;
  // Waits at most `timeout_ms` for the end; the exit code, or nothing when it
  // still ran (it is then terminated with STILL_ACTIVE).
  std::optional<DWORD> Wait(DWORD timeout_ms);
  // Terminates it, if it still runs, and waits a little for its end.
  void Terminate(UINT exit_code = 1);
  // What it wrote to standard output and error, when started with
  // capture_output.
  std::string Output() const;

 private:
  ktl::unique_handle process_;
  DWORD pid_ = 0;
  bool terminate_on_destroy_ = true;
  std::unique_ptr<OutputFile> output_;
  std::string error_;
};

// The test's environment with `changes` applied (an empty value removes the
// variable), as a block for StartOptions::environment.
std::vector<wchar_t> EnvironmentWith(const std::vector<std::pair<std::wstring, std::wstring>>& changes);

// A scratch file for a child's standard output and error, read back once
// the child is done.  Some process of Wine's may inherit it and hold it past
// the child's end: the file goes when its last holder closes it.
class OutputFile {
 public:
  OutputFile();
  HANDLE handle() const { return file_.get(); }  // inheritable
  std::string Read() const;

 private:
  ktl::unique_hfile file_;
};

// What RunProcess gives.
struct ProcessResult {
  DWORD exit_code = 0;
  bool timed_out = false;
  bool started = false;
  std::string output;  // standard output and standard error, as bytes
};

// Runs `exe` with `args` in `cwd`, waits at most `timeout_ms` and returns
// what it printed.  A process that does not end in time is terminated.
ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd = L"",
                         DWORD timeout_ms = 120000);

// Calls `visit` with each process of a fresh process list.
void ForEachProcess(const std::function<void(const PROCESSENTRY32W&)>& visit);

// The full path of a process's program file; empty when it cannot be read.
std::wstring ProcessImagePath(DWORD process_id);
// The first `size` bytes of a process's image as it lies in its memory (its
// headers, say): what it runs, whatever now lies at its file's name.  Empty
// when they cannot be read.
std::string ProcessImageBytes(DWORD process_id, size_t size);
// Ids of the running processes whose program file is `path`.
std::vector<DWORD> ProcessesByPath(const std::wstring& path);
// Waits until no process runs `path`; false when one still runs in the end.
bool WaitUntilNoProcess(const std::wstring& path, DWORD timeout_ms);
// Terminates every process whose program file is `path`, and waits for each.
void StopProcessesAt(const std::wstring& path);

// The number of threads of a process as the system lists them.
int ThreadCount(DWORD process_id);

// Whether the client's mutex exists, that is whether some process holds it.
bool ClientMutexExists();

}  // namespace kivo_test
