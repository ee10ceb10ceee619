#include "common/restarter_installation.h"

#include <string>

#include "common/client_footprint.h"
#include "common/paths.h"
#include "support/text/text.h"

namespace kivo_test {
namespace {

constexpr DWORD kClientEndMs = 20000;

// The last argument lets the copy overwrite a client that is already in the folder.
bool CopyHelper(const std::wstring& helper, const std::wstring& folder) {
  return ::CopyFileW(HelperPath(helper).c_str(), (folder + kClientExeLeaf).c_str(), FALSE) != FALSE;
}

// Four hex digits per UTF-16 unit, as the stand-in writes them.
std::wstring FromHexUnits(const std::string& hex) {
  std::wstring units;
  for (size_t at = 0; at + 4 <= hex.size(); at += 4) {
    units += static_cast<wchar_t>(std::stoul(hex.substr(at, 4), nullptr, 16));
  }
  return units;
}

}  // namespace

RestarterInstallation::RestarterInstallation(const std::wstring& install_tag) : install_(install_tag) {
  InstallationItems items;
  items.registry = {TextValue(HKEY_CURRENT_USER, kClientKey, L"InstallDir", install_dir(), Fate::kStays),
                    TextValue(HKEY_CURRENT_USER, kClientKey, L"UserSettingsPath", settings_dir(), Fate::kStays)};
  items.files = {{client(), false, "", HelperPath(kStandInClient), Fate::kStays}};
  error_ = Utf8ToUtf16(seeded_.Seed(items));
}

RestarterInstallation::~RestarterInstallation() {
  // The body of a destructor runs before the members are destroyed, so the client files go before
  // the ScopedTempDir members do.
  for (const std::wstring& folder : {install_dir(), start_dir()}) RemoveFakeClient(folder);
}

std::wstring RestarterInstallation::client() const { return install_dir() + kClientExeLeaf; }

std::wstring RestarterInstallation::PlaceRestarter(const std::wstring& folder) const {
  const std::wstring copy = folder + L"\\kivoRestarter.exe";
  return ::CopyFileW(DistPath(L"kivoRestarter.exe").c_str(), copy.c_str(), FALSE) ? copy : std::wstring();
}

std::string RestarterInstallation::RestartLog() const { return ReadFileBytes(install_dir() + kRestartLogFile); }

ChildProcess StartRestarter(const std::wstring& args, const StartOptions& options) {
  return ChildProcess::Start(DistPath(L"kivoRestarter.exe"), args, options);
}

ProcessResult RunRestarter(const std::wstring& args, const std::wstring& cwd) {
  return RunProcess(DistPath(L"kivoRestarter.exe"), args, cwd);
}

ChildProcess StartCrashedClient(const wchar_t* life_ms) { return ChildProcess::Start(HelperPath(L"sleeper"), life_ms); }

std::vector<ClientStart> ReadClientStarts(const std::wstring& folder) {
  std::vector<ClientStart> starts;
  const std::string text = ReadFileBytes(folder + kClientRecordFile);
  // A stand-in may be writing its record right now: a start counts once its
  // last line, the state, is there with its line end.
  bool complete = true;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.compare(0, 5, "args=") == 0) {
      starts.push_back({line.substr(5), "", "", "", L""});
      complete = false;
    }
    if (starts.empty()) continue;
    if (line.compare(0, 7, "args16=") == 0) starts.back().wide_args = FromHexUnits(line.substr(7));
    if (line.compare(0, 4, "cwd=") == 0) starts.back().cwd = line.substr(4);
    if (line.compare(0, 8, "program=") == 0) starts.back().program = line.substr(8);
    if (line.compare(0, 6, "state=") == 0) {
      starts.back().state = line.substr(6);
      complete = true;
    }
  }
  if (!complete) starts.pop_back();
  return starts;
}

bool InstallFakeClient(const std::wstring& folder) { return CopyHelper(kStandInClient, folder); }

void RemoveFakeClient(const std::wstring& folder) {
  const std::wstring client = folder + kClientExeLeaf;
  // Windows refuses to delete the file of a running program, so the deletion is retried until it
  // works, the file is absent or the time runs out. The record goes afterwards, since a client
  // still starting could write it again.
  WaitUntil([&] { return ::DeleteFileW(client.c_str()) || !PathExists(client); }, kClientEndMs);
  ::DeleteFileW((folder + kClientRecordFile).c_str());
}

}  // namespace kivo_test
