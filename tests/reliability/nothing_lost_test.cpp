// A full uninstall, started from the install folder as a user starts it,
// over generated profiles: a whole client installation with a running
// client, and look-alikes next to every target.  The whole registry and the
// whole C: drive are pictured before and after; what went must be exactly
// the client's, and what came only the uninstaller's own copy in its folder.
//
// The profiles come from one base seed, printed with every failure; set
// KIVO_PROFILE_SEED to replay or to try other profiles.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_installation.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "reliability/profile.h"
#include "reliability/scenario.h"

namespace kivo_reliability {
namespace {


constexpr uint32_t kDefaultBaseSeed = 20261220;
constexpr int kProfiles = 24;

uint32_t BaseSeed() {
  const char* text = std::getenv("KIVO_PROFILE_SEED");
  return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultBaseSeed;
}

std::vector<std::wstring> ExpectedTexts(const Profile& profile) {
  std::vector<std::wstring> texts;
  if (profile.client_running) {
    texts.push_back(kClientRunningText);
  } else if (!profile.no_confirm) {
    texts.push_back(kConfirmText);
  }
  if (!profile.no_confirm) texts.push_back(profile.client_rows_stay ? kNotAllFoundText : kAllFoundText);
  return texts;
}

class NothingLostTest : public ::testing::TestWithParam<int> {};

TEST_P(NothingLostTest, FullUninstallRemovesTheClientAndNothingElse) {
  const uint32_t base = BaseSeed();
  const uint32_t seed = base * 1000003u + static_cast<uint32_t>(GetParam());
  SCOPED_TRACE("profile " + std::to_string(GetParam()) + ", seed " + std::to_string(seed) +
               "; replay with KIVO_PROFILE_SEED=" + std::to_string(base) +
               " --gtest_filter=*NothingLost*/" + std::to_string(GetParam()));
  const std::wstring uninstaller = kivo_test::DistPath(L"kivoUninstall.exe");
  ASSERT_TRUE(kivo_test::PathExists(uninstaller)) << "the shipped uninstaller is missing";
  ASSERT_FALSE(kivo_test::ClientMutexExists()) << "a client runs before the test";

  const Layout layout = Layout::OfThisMachine();
  Scenario scenario(GenerateProfile(seed, layout, uninstaller, kivo_test::HelperPath(kivo_test::kStandInClient)));
  const Profile& profile = scenario.profile();
  SCOPED_TRACE("profile:\n" + profile.summary);

  ASSERT_EQ("", scenario.Seed());
  kivo_test::ChildProcess client;
  if (profile.client_running) {
    client = StartStandIn(profile.client_exe, L"--mutex", profile.install_dir);
    ASSERT_TRUE(client) << "the client's stand-in did not start";
  }
  std::vector<kivo_test::ChildProcess> others;
  for (const auto& other : profile.other_programs) {
    others.push_back(StartStandIn(other, L""));
    ASSERT_TRUE(others.back());
  }
  scenario.Installed();

  const RunResult run =
      RunUninstaller({profile.uninstaller, profile.no_confirm ? L"-no_confirm" : L"", profile.install_dir});
  const Difference change = scenario.After();
  SCOPED_TRACE("the uninstaller's standard output:\n" + run.log);

  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.timed_out) << run.DescribeDialogs();
  EXPECT_EQ(0u, run.exit_code) << "the instance in the install folder hands over to its copy";
  EXPECT_EQ(2, run.instances) << "one copy in the temporary folder does the work";
  EXPECT_EQ(1u, run.copy_exit) << "the copy cannot delete its own running file";
  EXPECT_EQ(ExpectedTexts(profile), run.Texts()) << run.DescribeDialogs();
  const NameSet copy_entries = TemporaryCopyEntries(1);
  for (const std::wstring& copy : kivo_test::TemporaryCopies()) {
    EXPECT_TRUE(kivo_test::ScheduledForDeletionInOrder(copy, kivo_test::FolderOf(copy)))
        << "the deletion of the copy and its folder at the next restart was not asked for";
  }

  NameSet added = profile.expected_added;
  added.insert(copy_entries.begin(), copy_entries.end());
  ExpectChange(change, profile.expected_removed, added);
  if (client) {
    EXPECT_FALSE(client.Running()) << "the client was not stopped";
  }
  for (const kivo_test::ChildProcess& other : others) {
    EXPECT_TRUE(other.Running()) << "a program of the client's name in another folder was stopped";
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, NothingLostTest, ::testing::Range(0, kProfiles));

}  // namespace
}  // namespace kivo_reliability
