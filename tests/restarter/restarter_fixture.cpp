/*
 * Helpers for tests that run the restarter as a real process: text counting and substitution,
 * planted clients, and the reading and clearing of the files a run leaves.
 */
#include "restarter_fixture.h"

#include <utility>

#include "common/files.h"
#include "common/paths.h"
#include "support/text/text.h"

namespace kivo_restarter_test {

using kivo_test::WaitUntil;

size_t CountOccurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Moves on by one character, so overlapping matches count: "aa" is in "aaa" twice.
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

std::wstring ReplacePid(std::wstring text, DWORD pid) {
  const std::wstring mark = L"{pid}";
  const size_t pos = text.find(mark);
  if (pos != std::wstring::npos) text.replace(pos, mark.size(), std::to_wstring(pid));
  return text;
}

// planted_ is set from folder_, since the parameter has been moved from; this relies on folder_
// being declared first.
PlantedClient::PlantedClient(std::wstring folder)
    : folder_(std::move(folder)), planted_(kivo_test::InstallFakeClient(folder_)) {}

PlantedClient::~PlantedClient() { kivo_test::RemoveFakeClient(folder_); }

void RestarterTest::SetUp() {
  ASSERT_TRUE(installation_.ready()) << Utf16ToUtf8(installation_.error());
}

std::vector<ClientStart> RestarterTest::ClientStartsIn(const std::wstring& folder, bool expect_start) {
  if (expect_start) {
    // A timeout is no failure here; the caller then gets an empty list to check.
    WaitUntil([&] { return !ReadClientStarts(folder).empty(); }, kAppearTimeoutMs);
  } else {
    ::Sleep(kAbsenceGraceMs);
  }
  return ReadClientStarts(folder);
}

void RestarterTest::ClearRunFiles() {
  ::DeleteFileW((install_dir() + kClientRecordFile).c_str());
  ::DeleteFileW((install_dir() + kRestartLogFile).c_str());
}

}  // namespace kivo_restarter_test
