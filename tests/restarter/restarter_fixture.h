// What the tests of the real kivoRestarter share: a scratch install folder
// with a fake client as "kivo.exe" (it records each start in
// "fake_client_record.txt" beside its own file), the client key pointing
// there, a folder to start the restarter in, and a sleeper that stands in
// for the crashed client.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_footprint.h"
#include "common/files.h"
#include "common/processes.h"
#include "common/registry.h"
#include "support/win.h"

namespace kivo_restarter_test {

inline constexpr wchar_t kRecordName[] = L"\\fake_client_record.txt";
inline constexpr wchar_t kProgressName[] = L"\\restart_log.txt";

inline const std::string kWaitedLines =
    "Waiting on crashed process.\r\nDone waiting on crashed process.\r\nCalling ShellExecute.\r\n";
inline const std::string kNotSeenLines =
    "Crashed process ID not seen (already exited).\r\nCalling ShellExecute.\r\n";
inline const std::string kWaitingLine = "Waiting on crashed process.\r\n";

// The start of the one log line of a run that starts no client.
inline constexpr char kClientNotStarted[] = "The client was not started";

inline constexpr DWORD kNoOptionExitCode = 0xFFFFFFFF;
// An id far above the live ones: no such process.
inline constexpr wchar_t kEndedPid[] = L"999991";
// How long a sleeper that is meant to end by itself lives.
inline constexpr wchar_t kShortLifeMs[] = L"1500";
inline constexpr wchar_t kLongLifeMs[] = L"150000";
// Bounds on waiting for something a started process does, generous for a
// loaded machine.
inline constexpr DWORD kAppearTimeoutMs = 20000;
// How long a start that must not happen is given to show itself anyway.
inline constexpr DWORD kAbsenceGraceMs = 1000;

struct ClientStart {
  std::string args;
  std::string cwd;
  std::string program;  // as its command line names it
  std::string state;    // the KIVO_RESTART_STATE it got, empty when none
};

// The fake client's records in `folder`, one per start
// (helpers/client_record.h).
std::vector<ClientStart> ReadClientStarts(const std::wstring& folder);

bool HasEnded(HANDLE process);
size_t CountOccurrences(const std::string& text, const std::string& part);
// `text` with "{pid}" replaced by `pid`.
std::wstring ReplacePid(std::wstring text, DWORD pid);

// Copies the fake client into `folder` as "kivo.exe".
bool InstallFakeClient(const std::wstring& folder);
// Deletes a fake client and its record from `folder`, once the client has
// ended and its file can go.
void RemoveFakeClient(const std::wstring& folder);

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

// The crashed client: a helper that sleeps for the given milliseconds.
class Sleeper : public kivo_test::ScopedProcess {
 public:
  explicit Sleeper(const wchar_t* life_ms);
};

class RestarterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // A client that has written its record may still be ending, and the
  // scratch folders cannot go while its file is in use.
  void TearDown() override;

  static kivo_test::ProcessResult RunRestarter(const std::wstring& args, const std::wstring& cwd);

  // The client's starts in `folder` once the first has been recorded, or
  // none after a grace period.
  static std::vector<ClientStart> ClientStartsIn(const std::wstring& folder, bool expect_start);

  void ClearRunFiles();
  std::string Progress() const;

  kivo_test::ScopedClientKey client_key_;
  kivo_test::ScopedTempDir install_{L"install"};
  kivo_test::ScopedTempDir settings_{L"settings"};
  kivo_test::ScopedTempDir start_{L"start"};
};

}  // namespace kivo_restarter_test
