#include "support/process/kill_process.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <psapi.h>

namespace {

constexpr DWORD kReadyWaitMs = 30000;
// OpenProcess gives either a handle with all of these rights or none, so denying one of them is
// enough to make the probe in WaitReady fail.
constexpr DWORD kKillAccess = PROCESS_TERMINATE | PROCESS_VM_READ | PROCESS_QUERY_INFORMATION;

// A sleeper copied to a path of the test's choosing, ended by the test at
// the latest when its owner goes (our handle from CreateProcess keeps full
// access even to a sleeper that denies everyone else).
kivo_test::ChildProcess StartSleeper(const std::wstring& path, bool deny_access) {
  return kivo_test::ChildProcess::Start(path, deny_access ? L"deny-access" : L"");
}

// Until then the process may not list its main module yet, or may still be
// open to others.
bool WaitReady(const kivo_test::ChildProcess& sleeper, bool deny_access) {
  return kivo_test::WaitUntil([&] {
    if (!sleeper.Running()) return false;
    wchar_t path[MAX_PATH];
    if (::GetModuleFileNameExW(sleeper.handle(), nullptr, path, MAX_PATH) == 0) return false;
    if (!deny_access) return true;
    const ktl::unique_handle other(::OpenProcess(kKillAccess, FALSE, sleeper.pid()));
    // Only a refusal for lack of access counts as ready; if the open succeeds or fails for another
    // reason, polling goes on.
    return !other && ::GetLastError() == ERROR_ACCESS_DENIED;
  }, kReadyWaitMs);
}

std::wstring CopySleeper(const std::wstring& folder, const std::wstring& name) {
  kivo_test::MakeDirs(folder);
  const std::wstring path = folder + L"\\" + name;
  ::CopyFileW(kivo_test::HelperPath(L"sleeper").c_str(), path.c_str(), FALSE);
  return path;
}

class KillProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = dir_.path() + L"\\Kivo";
    elsewhere_ = dir_.path() + L"\\Elsewhere";
    client_ = CopySleeper(install_, L"kivo.exe");
    same_name_elsewhere_ = CopySleeper(elsewhere_, L"kivo.exe");
    // CopySleeper returns the path whether or not the copy worked, so a failed copy stops the test
    // here, before its body runs.
    ASSERT_TRUE(kivo_test::PathExists(client_));
    ASSERT_TRUE(kivo_test::PathExists(same_name_elsewhere_));
  }

  // Sleepers are locals of the test bodies and so go before this directory does; Windows does not
  // delete an executable that is still running.
  kivo_test::ScopedTempDir dir_{L"kill"};
  std::wstring install_, elsewhere_, client_, same_name_elsewhere_;
};

enum class Fate { kLeftRunning, kTerminated };

struct Instance {
  const std::wstring* path;
  bool deny_access;
  Fate expected;
};

// The path is compared as text: other letter case or a doubled backslash would still lead Windows
// to the same file, yet the sleeper has to survive.
TEST_F(KillProcessTest, OnlyProcessesAtExactlyThatPathAreTerminated) {
  const struct {
    const char* label;
    std::wstring argument;
    std::vector<Instance> instances;
  } cases[] = {
      {"two instances at the path, one of that name elsewhere",
       client_,
       {{&client_, false, Fate::kTerminated},
        {&same_name_elsewhere_, false, Fate::kLeftRunning},
        {&client_, false, Fate::kTerminated}}},
      {"one that cannot be opened is passed over, the walk goes on",
       client_,
       {{&client_, false, Fate::kTerminated},
        {&client_, true, Fate::kLeftRunning},
        {&client_, false, Fate::kTerminated}}},
      {"folder in other letter case",
       dir_.path() + L"\\KIVO\\kivo.exe",
       {{&client_, false, Fate::kLeftRunning}}},
      {"file name in other letter case",
       install_ + L"\\Kivo.exe",
       {{&client_, false, Fate::kLeftRunning}}},
      {"path ending in a backslash: empty file name",
       install_ + L"\\",
       {{&client_, false, Fate::kLeftRunning}}},
      {"doubled backslash before the file name",
       install_ + L"\\\\kivo.exe",
       {{&client_, false, Fate::kLeftRunning}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<kivo_test::ChildProcess> sleepers;
    // All instances run before the one call, started in table order, so the inaccessible sleeper
    // is started between two that must end.
    for (const Instance& instance : c.instances) {
      sleepers.push_back(StartSleeper(*instance.path, instance.deny_access));
      ASSERT_TRUE(sleepers.back());
      ASSERT_TRUE(WaitReady(sleepers.back(), instance.deny_access));
    }

    ktl::kill_process(c.argument);

    for (size_t i = 0; i < sleepers.size(); ++i) {
      SCOPED_TRACE("instance " + std::to_string(i));
      if (c.instances[i].expected == Fate::kTerminated) {
        // The wait for each process is inside kill_process: it has ended
        // when the call returns.
        EXPECT_FALSE(sleepers[i].Running());
        // An empty optional is unequal to 0, so a missing exit code fails as well.
        EXPECT_EQ(sleepers[i].ExitCode(), std::optional<DWORD>(0));
      } else {
        EXPECT_TRUE(sleepers[i].Running());
      }
    }
  }
}

TEST_F(KillProcessTest, PathWithoutBackslashIsRefusedAndNothingIsTouched) {
  const kivo_test::ChildProcess client = StartSleeper(client_, false);
  ASSERT_TRUE(WaitReady(client, false));
  for (const std::wstring& argument : {std::wstring(L"kivo.exe"), std::wstring()}) {
    SCOPED_TRACE(Utf16ToUtf8(L"argument \"" + argument + L"\""));
    try {
      ktl::kill_process(argument);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "ktl::kill_process");
    }
  }
  EXPECT_TRUE(client.Running());
}

}  // namespace
