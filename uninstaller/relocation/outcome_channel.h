// How a copy tells the instance that started it what became of the
// uninstall, with -wait: not by how its process ended (a copy killed from
// outside ends with whatever code the killer gives it, 0 under Wine), but by
// a report it writes once its work is done.
//
// The starter makes an anonymous pipe and hands the copy its write end, the
// only handle the copy inherits (a handle list at the start).  The handle's
// value reaches the copy in the environment variable kOutcomeChannelVariable,
// set in the copy's environment block alone: the argument string is the
// user's and is handed on unchanged, and the start-up information's reserved
// fields carry the runtime's own table of inherited files.  The copy takes
// the variable out of its environment and the handle out of inheritance as
// it starts, so that nothing it starts in turn gets either.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {

inline constexpr wchar_t kOutcomeChannelVariable[] = L"KIVO_UNINSTALL_OUTCOME";

// The starter's end.
class OutcomeChannel {
 public:
  // Makes the pipe; false, with the cause in the last error, when it cannot.
  bool Open();
  // The handle the copy inherits.
  HANDLE copy_end() const { return copy_end_.get(); }
  // This process's environment with the channel's variable, as a block for
  // CreateProcessW (CREATE_UNICODE_ENVIRONMENT).  `starter_file` is this
  // instance's own file, which may stay in the install folder while the
  // copy works.
  std::vector<wchar_t> EnvironmentForCopy(const std::wstring& starter_file) const;
  // Once the copy runs: this process's own copy of the copy's end goes.
  void Started() { copy_end_.reset(); }
  // The code the copy reported, once the copy has ended; nothing when it
  // reported none.  Never waits: a program that the copy started and that
  // still holds the pipe cannot keep the starter waiting.
  std::optional<int> Report() const;

 private:
  ktl::unique_hfile own_end_;
  ktl::unique_hfile copy_end_;
};

// The copy's end: taken once, as the run starts, from the environment.
// Without a variable, or with one that names no pipe, there is no starter to
// tell, and reporting does nothing.
void TakeOutcomeChannel();
// Whether a starter waits for this copy's report: a starter that waits
// holds the user's uninstall mutex for the copy (TakeUninstallMutex).
bool StarterWaits();
// The starter's own file as it was named when the copy started; it may
// stay there until the next restart (when it could not leave the install
// folder).  Empty without a starter.
const std::wstring& StarterFileLeftInPlace();
// Sends `exit_code` to the starter; at most once, never throws.
void ReportOutcome(int exit_code) noexcept;

}  // namespace kivo
