// One run of the shipped uninstaller as a user starts it, with every message
// box of it and of its temporary copy read and answered, and the processes
// started here or by the client's stand-in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/win.h"

namespace kivo_reliability {

inline constexpr wchar_t kCaption[] = L"Kivo uninstall";
inline constexpr wchar_t kClientRunningText[] = L"Kivo is currently running. Continue with uninstall?";
inline constexpr wchar_t kConfirmText[] = L"Are you sure you want to uninstall Kivo?";
inline constexpr wchar_t kAllFoundText[] = L"Kivo uninstall successful.";
inline constexpr wchar_t kNotAllFoundText[] =
    L"Kivo uninstall could not locate all original files, folders or shortcuts. Please delete them manually.";

struct Dialog {
  DWORD process_id = 0;
  std::wstring caption;
  std::wstring text;
  int answer = 0;
};

struct UninstallRun {
  bool started = false;
  DWORD first_exit = 0;  // the instance that the test started
  int instances = 0;     // it and the copies it started, and theirs
  DWORD copy_exit = 0;   // the first copy's, when there is one
  std::vector<DWORD> exits;
  bool timed_out = false;
  std::vector<Dialog> dialogs;
  std::string log;  // standard output of the instance that the test started

  // "<caption>: <text> -> <answer>" per box, for failure messages.
  std::string DescribeDialogs() const;
  // The texts of the boxes, in order.
  std::vector<std::wstring> Texts() const;
};

struct Launch {
  std::wstring exe;
  std::wstring arguments;
  std::wstring cwd;
};

struct RunOptions {
  int answer = IDYES;  // to the questions
  DWORD timeout_ms = 90000;
  // Environment variables set for the started programs (empty value:
  // removed); the rest of the environment is the test's.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
};

// Starts `exe` with `arguments` in `cwd` and waits (at most the options'
// timeout) for it and every copy that it starts.  Questions get the
// options' answer, result messages OK; a box of any other caption gets OK
// or Cancel and is recorded as well.  Processes still running at the end
// are terminated.
UninstallRun RunUninstaller(const std::wstring& exe, const std::wstring& arguments, const std::wstring& cwd,
                            const RunOptions& options = {});

// The same for several instances started one right after the other.
// first_exit and copy_exit are those of the first instance and its copy;
// `exits` has every instance's, in the order they were found.
UninstallRun RunUninstallers(const std::vector<Launch>& launches, const RunOptions& options = {});

// A started copy of the client's stand-in (tests/helpers/profile_client),
// terminated when the object goes unless it ended before.
class StandIn {
 public:
  // `options` as the helper takes them; returns once it is set up.
  StandIn(const std::wstring& exe, const std::wstring& options, const std::wstring& cwd);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  bool started() const { return process_ != nullptr; }
  bool Running() const;
  DWORD id() const { return id_; }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// Terminates every process whose program file is `path` (compared as
// Windows compares paths) and waits for each to end.
void StopProcessesAt(const std::wstring& path);

// Whether the client's mutex exists, that is whether some process holds it.
bool ClientMutexExists();

// Its name in a picture of the registry.
inline constexpr wchar_t kPendingRenamesName[] =
    L"HKLM\\System\\CurrentControlSet\\Control\\Session Manager|PendingFileRenameOperations";

// The value PendingFileRenameOperations of the session manager, as raw
// bytes; empty when absent.  Restored as given (removed when empty).
std::wstring PendingRenames();
void RestorePendingRenames(const std::wstring& data);

}  // namespace kivo_reliability
