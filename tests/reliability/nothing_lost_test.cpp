// A full uninstall, started from the install folder as a user starts it,
// over generated profiles: a whole client installation with a running
// client, and look-alikes next to every target.  The whole registry and the
// whole C: drive are pictured before and after; what went must be exactly
// the client's, and what came only the uninstaller's own copy.
//
// The profiles come from one base seed, printed with every failure; set
// KIVO_PROFILE_SEED to replay or to try other profiles.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/profile.h"
#include "reliability/snapshot.h"
#include "reliability/uninstall_run.h"
#include "test_util.h"

namespace kivo_reliability {
namespace {

constexpr uint32_t kDefaultBaseSeed = 20261220;
constexpr int kProfiles = 24;

uint32_t BaseSeed() {
  const char* text = std::getenv("KIVO_PROFILE_SEED");
  return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultBaseSeed;
}

NameSet Minus(const NameSet& a, const NameSet& b) {
  NameSet out;
  for (const auto& name : a) {
    if (!b.count(name)) out.insert(name);
  }
  return out;
}

std::vector<std::wstring> ExpectedTexts(const Profile& profile) {
  std::vector<std::wstring> texts;
  if (profile.client_running) {
    texts.push_back(kClientRunningText);
  } else if (!profile.no_confirm) {
    texts.push_back(kConfirmText);
  }
  if (!profile.no_confirm) texts.push_back(kAllFoundText);
  return texts;
}

bool Contains(const std::wstring& text, const std::wstring& part) {
  std::wstring a = text, b = part;
  for (auto& c : a) c = static_cast<wchar_t>(towlower(c));
  for (auto& c : b) c = static_cast<wchar_t>(towlower(c));
  return a.find(b) != std::wstring::npos;
}

class Restorer {
 public:
  Restorer(const Snapshot& pristine, const Exclusions& churn, std::vector<std::unique_ptr<StandIn>>& programs)
      : pristine_(pristine), churn_(churn), programs_(programs), pending_(PendingRenames()) {}
  ~Restorer() { Restore(); }
  void Restore() {
    programs_.clear();
    RemoveAdditions(pristine_, TakeSnapshot(churn_));
    RestorePendingRenames(pending_);
  }

 private:
  const Snapshot& pristine_;
  const Exclusions& churn_;
  std::vector<std::unique_ptr<StandIn>>& programs_;
  const std::wstring pending_;
};

class NothingLostTest : public ::testing::TestWithParam<int> {};

TEST_P(NothingLostTest, FullUninstallRemovesTheClientAndNothingElse) {
  const uint32_t base = BaseSeed();
  const uint32_t seed = base * 1000003u + static_cast<uint32_t>(GetParam());
  SCOPED_TRACE("profile " + std::to_string(GetParam()) + ", seed " + std::to_string(seed) +
               "; replay with KIVO_PROFILE_SEED=" + std::to_string(base) +
               " --gtest_filter=*NothingLost*/" + std::to_string(GetParam()));
  const std::wstring uninstaller = kivo_test::DistPath(L"kivoUninstall.exe");
  const std::wstring client = kivo_test::HelperPath(L"profile_client");
  ASSERT_TRUE(kivo_test::PathExists(uninstaller)) << "the shipped uninstaller is missing";
  ASSERT_FALSE(ClientMutexExists()) << "a client runs before the test";

  const Layout layout = Layout::OfThisMachine();
  const Profile profile = GenerateProfile(seed, layout, uninstaller, client);
  SCOPED_TRACE("profile:\n" + profile.summary);
  // Nothing is left out of the pictures: no other program runs in the
  // sandbox, Wine was not seen to change anything of its own during a run,
  // and the volatile keys that it does change are not in the saved hives.
  const Exclusions churn;
  const Snapshot pristine = TakeSnapshot(churn);
  std::vector<std::unique_ptr<StandIn>> programs;
  // Back to the pristine machine for the next profile, on every path.
  Restorer restorer(pristine, churn, programs);

  ASSERT_EQ("", SeedProfile(profile));
  if (profile.client_running) {
    programs.push_back(std::make_unique<StandIn>(profile.client_exe, L"--mutex", profile.install_dir));
    ASSERT_TRUE(programs.back()->started()) << "the client's stand-in did not start";
  }
  for (const auto& other : profile.other_programs) {
    programs.push_back(std::make_unique<StandIn>(other, L"", L""));
    ASSERT_TRUE(programs.back()->started());
  }

  const Snapshot installed = TakeSnapshot(churn);
  {
    SCOPED_TRACE("the profile as seeded");
    const Difference seeded = Compare(pristine, installed);
    EXPECT_TRUE(seeded.removed.empty()) << Describe(seeded.removed);
    NameSet missing;
    for (const auto& name : profile.expected_removed) {
      if (!installed.count(name)) missing.insert(name);
    }
    ASSERT_TRUE(missing.empty()) << "not seeded:\n" << Describe(missing);
  }

  const UninstallRun run =
      RunUninstaller(profile.uninstaller, profile.no_confirm ? L"-no_confirm" : L"", profile.install_dir);
  const Snapshot after = TakeSnapshot(churn);
  Difference change = Compare(installed, after);

  // The copy asks for its deletion at the next restart; that one value of
  // the session manager may change, and must name the copy.
  const std::wstring pending = kPendingRenamesName;
  change.added.erase(pending);
  change.removed.erase(pending);
  EXPECT_TRUE(Contains(PendingRenames(), layout.temp + L"kivoUninstall.exe"))
      << "the copy's deletion at the next restart was not asked for";

  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timed_out) << run.DescribeDialogs();
  EXPECT_EQ(0u, run.first_exit) << "the instance in the install folder hands over to its copy";
  EXPECT_EQ(2, run.instances) << "one copy in the temporary folder does the work";
  EXPECT_EQ(1u, run.copy_exit) << "the copy cannot delete its own running file";
  EXPECT_EQ(ExpectedTexts(profile), run.Texts()) << run.DescribeDialogs();

  const NameSet lost = Minus(change.removed, profile.expected_removed);
  EXPECT_TRUE(lost.empty()) << "removed, but not the client's:\n" << Describe(lost);
  const NameSet left = Minus(profile.expected_removed, change.removed);
  EXPECT_TRUE(left.empty()) << "the client's, but left behind:\n" << Describe(left);
  const NameSet extra = Minus(change.added, profile.expected_added);
  EXPECT_TRUE(extra.empty()) << "added or changed unexpectedly:\n" << Describe(extra);
  const NameSet absent = Minus(profile.expected_added, change.added);
  EXPECT_TRUE(absent.empty()) << "expected to appear:\n" << Describe(absent);

  if (profile.client_running) {
    EXPECT_FALSE(programs[0]->Running()) << "the client was not stopped";
  }
  for (size_t i = profile.client_running ? 1 : 0; i < programs.size(); ++i) {
    EXPECT_TRUE(programs[i]->Running()) << "a program of the client's name in another folder was stopped";
  }

  restorer.Restore();
  const Difference restored = Compare(pristine, TakeSnapshot(churn));
  EXPECT_TRUE(restored.empty()) << "not restored; still added:\n"
                                << Describe(restored.added) << "missing:\n"
                                << Describe(restored.removed);
}

INSTANTIATE_TEST_SUITE_P(Profiles, NothingLostTest, ::testing::Range(0, kProfiles));

}  // namespace
}  // namespace kivo_reliability
