// The client as the restarter finds it: a scratch install folder with the
// stand-in client as "kivo.exe" (tests/helpers/stand_in_client_gui.cpp:
// started without a mode word, each start appends a record to
// "fake_client_record.txt" beside it), the client key pointing
// there, a folder to start the restarter in, and a sleeper that stands in
// for the crashed client.
#pragma once

#include <string>
#include <vector>

#include "common/files.h"
#include "common/installation_items.h"
#include "common/processes.h"
#include "common/registry.h"
#include "support/win/win.h"

namespace kivo_test {

// Beside the client, each with its leading backslash.
inline constexpr wchar_t kClientRecordFile[] = L"\\fake_client_record.txt";
inline constexpr wchar_t kRestartLogFile[] = L"\\restart_log.txt";

// What the restarter writes there.
inline const std::string kWaitingLine = "Waiting on crashed process.\r\n";
inline const std::string kWaitedLines =
    "Waiting on crashed process.\r\nDone waiting on crashed process.\r\nCalling ShellExecute.\r\n";
inline const std::string kNotSeenLines =
    "Crashed process ID not seen (already exited).\r\nCalling ShellExecute.\r\n";

// An id far above the live ones: no such process (a low one would open a
// service of Wine's, whose end the restarter would wait for).
inline constexpr wchar_t kEndedPid[] = L"999991";
// How long a crashed client that is meant to end by itself lives, and one
// that is not.
inline constexpr wchar_t kShortLifeMs[] = L"1500";
inline constexpr wchar_t kLongLifeMs[] = L"150000";

class RestarterInstallation {
 public:
  // `install_tag`: a part of the install folder's name.
  explicit RestarterInstallation(const std::wstring& install_tag = L"install");
  // A client that has written its record may still be ending, and the
  // folders cannot go while its file is in use.
  ~RestarterInstallation();
  RestarterInstallation(const RestarterInstallation&) = delete;
  RestarterInstallation& operator=(const RestarterInstallation&) = delete;

  // False (with the reason) when it could not be set up.
  bool ready() const { return error_.empty(); }
  const std::wstring& error() const { return error_; }

  const std::wstring& install_dir() const { return install_.path(); }
  const std::wstring& start_dir() const { return start_.path(); }
  // The data folder that start-up creates goes here, out of the prefix.
  const std::wstring& settings_dir() const { return settings_.path(); }
  std::wstring client() const;

  // A copy of the shipped restarter in `folder`; its path, empty when it
  // could not be copied.
  std::wstring PlaceRestarter(const std::wstring& folder) const;
  // The restart log in the install folder.
  std::string RestartLog() const;

 private:
  ScopedClientKey client_key_;
  ScopedTempDir install_;
  ScopedTempDir settings_{L"settings"};
  ScopedTempDir start_{L"start"};
  // The client key's values and the stand-in, seeded as every installation
  // of the tests is; taken back before the key and the folders go.
  SeededItems seeded_;
  std::wstring error_;
};

// Starts the shipped restarter with the argument text `args`.
ChildProcess StartRestarter(const std::wstring& args, const StartOptions& options);
// Runs it to its end in `cwd`.
ProcessResult RunRestarter(const std::wstring& args, const std::wstring& cwd);
// The crashed client: a sleeper that ends by itself after `life_ms`.
ChildProcess StartCrashedClient(const wchar_t* life_ms);

struct ClientStart {
  std::string args;
  std::string cwd;
  std::string program;  // as its command line names it
  std::string state;    // the KIVO_RESTART_STATE it got, empty when none
  std::wstring wide_args;  // `args` unit by unit, as its command line holds them
};

// The stand-in's records in `folder`, one per start whose record is
// written to its end.
std::vector<ClientStart> ReadClientStarts(const std::wstring& folder);

// Copies the stand-in client into `folder` as "kivo.exe".
bool InstallFakeClient(const std::wstring& folder);
// Deletes a fake client and its record from `folder`, once the client has
// ended and its file can go.
void RemoveFakeClient(const std::wstring& folder);

}  // namespace kivo_test
