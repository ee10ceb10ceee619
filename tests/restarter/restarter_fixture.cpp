#include "restarter_fixture.h"

#include "common/paths.h"
#include "common/registry.h"

namespace kivo_restarter_test {

using kivo_test::PathExists;
using kivo_test::ReadFileBytes;
using kivo_test::WaitUntil;

std::vector<ClientStart> ReadClientStarts(const std::wstring& folder) {
  std::vector<ClientStart> starts;
  const std::string text = ReadFileBytes(folder + kRecordName);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.compare(0, 5, "args=") == 0) starts.push_back({line.substr(5), "", "", ""});
    if (starts.empty()) continue;
    if (line.compare(0, 4, "cwd=") == 0) starts.back().cwd = line.substr(4);
    if (line.compare(0, 8, "program=") == 0) starts.back().program = line.substr(8);
    if (line.compare(0, 6, "state=") == 0) starts.back().state = line.substr(6);
  }
  return starts;
}

bool HasEnded(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

size_t CountOccurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

std::wstring ReplacePid(std::wstring text, DWORD pid) {
  const std::wstring mark = L"{pid}";
  const size_t pos = text.find(mark);
  if (pos != std::wstring::npos) text.replace(pos, mark.size(), std::to_wstring(pid));
  return text;
}

bool InstallFakeClient(const std::wstring& folder) {
  return ::CopyFileW(kivo_test::HelperPath(L"fake_client").c_str(), (folder + L"\\kivo.exe").c_str(),
                     FALSE) != FALSE;
}

void RemoveFakeClient(const std::wstring& folder) {
  const std::wstring client = folder + L"\\kivo.exe";
  WaitUntil([&] { return ::DeleteFileW(client.c_str()) || !PathExists(client); }, kAppearTimeoutMs);
  ::DeleteFileW((folder + kRecordName).c_str());
}

PlantedClient::PlantedClient(std::wstring folder)
    : folder_(std::move(folder)), planted_(InstallFakeClient(folder_)) {}

PlantedClient::~PlantedClient() { RemoveFakeClient(folder_); }

Sleeper::Sleeper(const wchar_t* life_ms) : ScopedProcess(kivo_test::HelperPath(L"sleeper"), life_ms) {}

void RestarterTest::SetUp() {
  ASSERT_TRUE(
      kivo_test::SetRegString(HKEY_CURRENT_USER, kivo_test::kClientKey, L"InstallDir", install_.path()));
  // Keeps the data folder that start-up creates out of the prefix.
  ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kivo_test::kClientKey, L"UserSettingsPath",
                                      settings_.path()));
  ASSERT_TRUE(InstallFakeClient(install_.path()));
}

void RestarterTest::TearDown() {
  for (const kivo_test::ScopedTempDir* folder : {&install_, &start_}) RemoveFakeClient(folder->path());
}

kivo_test::ProcessResult RestarterTest::RunRestarter(const std::wstring& args, const std::wstring& cwd) {
  return kivo_test::RunProcess(kivo_test::DistPath(L"kivoRestarter.exe"), args, cwd);
}

std::vector<ClientStart> RestarterTest::ClientStartsIn(const std::wstring& folder, bool expect_start) {
  if (expect_start) {
    WaitUntil([&] { return !ReadClientStarts(folder).empty(); }, kAppearTimeoutMs);
  } else {
    ::Sleep(kAbsenceGraceMs);
  }
  return ReadClientStarts(folder);
}

void RestarterTest::ClearRunFiles() {
  ::DeleteFileW((install_.path() + kRecordName).c_str());
  ::DeleteFileW((install_.path() + kProgressName).c_str());
}

std::string RestarterTest::Progress() const { return ReadFileBytes(install_.path() + kProgressName); }

}  // namespace kivo_restarter_test
