// One whole-machine scenario in the test's own prefix: the profile seeded
// and programs started, the picture of the installed machine, the run, and
// the picture after it.
#pragma once

#include <string>

#include "common/installation_items.h"
#include "common/processes.h"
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

// Starts a copy of the stand-in client (tests/helpers/stand_in_client_gui.cpp)
// in its --run mode with `options` as that mode takes them, and returns once it is set up;
// empty when it did not start.  Declared after the scenario, it is stopped
// before the scenario takes its items back.
kivo_test::ChildProcess StartStandIn(const std::wstring& exe, const std::wstring& options,
                                     const std::wstring& cwd = L"");

class Scenario {
 public:
  explicit Scenario(Profile profile);
  // Takes back what the seeding made and the uninstaller's copies, so that
  // the next scenario of the same case meets none of them.  What else the
  // programs made stays until the case's prefix copy goes.
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  const Profile& profile() const { return profile_; }
  Profile& profile() { return profile_; }

  // Seeds the profile; an empty text on success, else what failed.
  std::string Seed();
  // Pictures the machine as installed; call after seeding and starting.
  void Installed();
  // Pictures the machine again and gives what changed since Installed(),
  // without the session manager's list of deletions at the next restart
  // (see kivo_test::ScheduledForDeletion).
  Difference After();

 private:
  Profile profile_;
  kivo_test::SeededItems seeded_;
  Snapshot installed_;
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
