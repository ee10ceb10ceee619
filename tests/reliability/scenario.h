// One whole-machine scenario in the test's own prefix: the pristine picture,
// the profile seeded and programs started, the picture of the installed
// machine, the run, the picture after it, and the way back to the pristine
// machine, which every later scenario relies on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/processes.h"
#include "common/registry.h"
#include "common/uninstaller_driver.h"
#include "reliability/profile.h"
#include "reliability/snapshot.h"

namespace kivo_reliability {

// The uninstaller's runs and boxes, as every scenario speaks of them.
using kivo_test::kAllFoundText;
using kivo_test::kClientRunningText;
using kivo_test::kConfirmText;
using kivo_test::kNotAllFoundText;
using kivo_test::RunOptions;
using kivo_test::RunResult;
using kivo_test::RunUninstaller;

// A started copy of the client's stand-in (tests/helpers/profile_client),
// terminated when the object goes unless it ended before.
class StandIn {
 public:
  // `options` as the helper takes them; returns once it is set up.
  StandIn(const std::wstring& exe, const std::wstring& options, const std::wstring& cwd);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  bool started() const { return static_cast<bool>(process_); }
  bool Running() const { return process_.Running(); }
  DWORD id() const { return process_.pid; }

 private:
  kivo_test::Child process_;
};

class Scenario {
 public:
  explicit Scenario(Profile profile);
  // Restores, whatever happened before.
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  const Profile& profile() const { return profile_; }
  Profile& profile() { return profile_; }

  // Seeds the profile; an empty text on success, else what failed.
  std::string Seed();
  // Starts a copy of the client's stand-in; null when it did not start.
  StandIn* Start(const std::wstring& exe, const std::wstring& options, const std::wstring& cwd = L"");
  // Pictures the machine as installed; call after seeding and starting.
  void Installed();
  // Pictures the machine again and gives what changed since Installed(),
  // without the session manager's list of deletions at the next restart
  // (see kivo_test::ScheduledForDeletion).
  Difference After();
  // Stops the programs started here, removes whatever was added since the
  // pristine picture and gives what still differs from it.
  Difference Restore();

 private:
  Profile profile_;
  Snapshot pristine_;
  Snapshot installed_;
  kivo_test::ScopedPendingRenames pending_renames_;
  std::vector<std::unique_ptr<StandIn>> programs_;
  bool restored_ = false;
};

NameSet Minus(const NameSet& a, const NameSet& b);

// What relocated runs added: for each, a new folder in the temporary folder
// with the uninstaller's copy in it, as picture names.  Expects `copies` of
// them there now.
NameSet TemporaryCopyEntries(size_t copies);

// Expects `change` to remove all of `removed` and nothing else but, may be,
// `may_remove`, and to add all of `added` and nothing else but, may be,
// `may_add`.
void ExpectChange(const Difference& change, const NameSet& removed, const NameSet& added,
                  const NameSet& may_add = {}, const NameSet& may_remove = {});

}  // namespace kivo_reliability
