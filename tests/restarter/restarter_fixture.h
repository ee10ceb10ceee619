// What the tests of the real kivoRestarter share: the restarter's view of
// an installation (common/restarter_installation.h), its start and its
// records, and a client planted where the restarter must not look.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processes.h"
#include "common/restarter_installation.h"
#include "support/win/win.h"

namespace kivo_restarter_test {

using kivo_test::ClientStart;
using kivo_test::kClientRecordFile;
using kivo_test::kEndedPid;
using kivo_test::kLongLifeMs;
using kivo_test::kNotSeenLines;
using kivo_test::kRestartLogFile;
using kivo_test::kShortLifeMs;
using kivo_test::kWaitedLines;
using kivo_test::kWaitingLine;
using kivo_test::ReadClientStarts;
using kivo_test::RunRestarter;
using kivo_test::StartCrashedClient;
using kivo_test::StartRestarter;

// The start of the one log line of a run that starts no client.
inline constexpr char kClientNotStarted[] = "The client was not started";

inline constexpr DWORD kNoOptionExitCode = 0xFFFFFFFF;
// Bounds on waiting for something a started process does, generous for a
// loaded machine.
inline constexpr DWORD kAppearTimeoutMs = 20000;
// How long a start that must not happen is given to show itself anyway.
inline constexpr DWORD kAbsenceGraceMs = 1000;

size_t CountOccurrences(const std::string& text, const std::string& part);
// `text` with "{pid}" replaced by `pid`.
std::wstring ReplacePid(std::wstring text, DWORD pid);

// A fake client planted as "kivo.exe" where some other program, or the
// restarter's caller, could put one; it and its record go when the object
// goes.
class PlantedClient {
 public:
  explicit PlantedClient(std::wstring folder);
  ~PlantedClient();
  PlantedClient(const PlantedClient&) = delete;
  PlantedClient& operator=(const PlantedClient&) = delete;

  bool planted() const { return planted_; }
  const std::wstring& folder() const { return folder_; }

 private:
  std::wstring folder_;
  bool planted_;
};

class RestarterTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The client's starts in `folder` once the first has been recorded, or
  // none after a grace period.
  static std::vector<ClientStart> ClientStartsIn(const std::wstring& folder, bool expect_start);

  const std::wstring& install_dir() const { return installation_.install_dir(); }
  const std::wstring& start_dir() const { return installation_.start_dir(); }
  void ClearRunFiles();
  std::string Progress() const { return installation_.RestartLog(); }

  kivo_test::RestarterInstallation installation_;
};

}  // namespace kivo_restarter_test
