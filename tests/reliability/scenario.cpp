#include "reliability/scenario.h"

#include <utility>

#include <gtest/gtest.h>

#include "common/client_installation.h"

namespace kivo_reliability {
namespace {

constexpr DWORD kStandInSetupMs = 20000;
constexpr DWORD kCopyEndMs = 30000;

// The session manager's list in a picture of the registry.
constexpr wchar_t kPendingRenamesName[] =
    L"HKLM\\System\\CurrentControlSet\\Control\\Session Manager|PendingFileRenameOperations";

// No other test runs in the test's prefix, and the volatile keys that Wine
// changes are not in the saved hives.  One key is: the display adapter's
// class key, whose DriverDateData Wine's graphics driver writes again when
// a session's first window comes up, which on a loaded machine can fall
// between the two pictures.  No installer writes below it.
const Exclusions kSessionState = {
    {},
    {L"HKLM\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}"},
};

}  // namespace

kivo_test::ChildProcess StartStandIn(const std::wstring& exe, const std::wstring& options, const std::wstring& cwd) {
  const std::wstring args = L"--run " + (options.empty() ? L"" : options + L" ") + L"--ready {ready}";
  return kivo_test::ChildProcess::StartWhenReady(exe, args, {cwd}, kStandInSetupMs);
}

Scenario::Scenario(Profile profile) : profile_(std::move(profile)) {}

Scenario::~Scenario() {
  // Programs that the profile's programs started, such as a watchdog's
  // client, would keep their files.
  for (const auto& item : profile_.files) {
    if (!item.copy_from.empty()) kivo_test::StopProcessesAt(item.path);
  }
  kivo_test::RemoveTemporaryCopies(kCopyEndMs);
}

std::string Scenario::Seed() { return seeded_.Seed(profile_); }

void Scenario::Installed() { installed_ = TakeSnapshot(kSessionState); }

Difference Scenario::After() {
  Difference change = Compare(installed_, TakeSnapshot(kSessionState));
  change.added.erase(kPendingRenamesName);
  change.removed.erase(kPendingRenamesName);
  return change;
}

NameSet Minus(const NameSet& a, const NameSet& b) {
  NameSet out;
  for (const auto& name : a) {
    if (!b.count(name)) out.insert(name);
  }
  return out;
}

NameSet TemporaryCopyEntries(size_t copies) {
  const std::vector<std::wstring> found = kivo_test::TemporaryCopies();
  EXPECT_EQ(found.size(), copies) << "temporary copies";
  NameSet names;
  for (const std::wstring& copy : found) {
    names.insert(copy);
    names.insert(kivo_test::FolderOf(copy));
  }
  return names;
}

void ExpectChange(const Difference& change, const NameSet& removed, const NameSet& added, const NameSet& may_add,
                  const NameSet& may_remove) {
  const NameSet lost = Minus(Minus(change.removed, removed), may_remove);
  EXPECT_TRUE(lost.empty()) << "removed, but not the client's:\n" << Describe(lost);
  const NameSet left = Minus(removed, change.removed);
  EXPECT_TRUE(left.empty()) << "the client's, but left behind:\n" << Describe(left);
  const NameSet extra = Minus(Minus(change.added, added), may_add);
  EXPECT_TRUE(extra.empty()) << "added or changed unexpectedly:\n" << Describe(extra);
  const NameSet absent = Minus(added, change.added);
  EXPECT_TRUE(absent.empty()) << "expected to appear:\n" << Describe(absent);
}

}  // namespace kivo_reliability
