// What the per-target record makes of the registry entries, looked at
// before and after a removal, on the prefix's own registry.
#include "uninstaller/removal/removal_record.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "common/client_footprint.h"
#include "common/registry.h"
#include "support/text/text.h"
#include "support/win/system_error_text.h"
#include "uninstaller/scoped_state.h"

namespace kivo {
namespace {

using kivo_test::Row;

std::wstring RowKey(int number) { return Row(number).key; }

// The system's own sentence, as the record gives it: "<text> (error <n>)".
std::string ErrorReason(DWORD error) {
  wchar_t text[256] = {};
  // Asked of the system instead of written out here, because the wording depends on its language.
  const size_t length = SystemErrorText(error, text, std::size(text));
  return Utf16ToUtf8(text, static_cast<int>(length)) + " (error " + std::to_string(error) + ")";
}

// The pointer leads into `records`, so it holds only while that container is unchanged. It is null
// when no record has the name.
const TargetRecord* RecordOf(const RemovalRecords& records, const std::string& name) {
  for (const TargetRecord& record : records) {
    if (record.name == name) return &record;
  }
  return nullptr;
}

// Rows seeded and then changed the way a removal may leave them.
TEST(RemovalRecordTest, EachRegistryEntrySaysWhatBecameOfIt) {
  ASSERT_TRUE(kivo_test::SetRegString(HKEY_CURRENT_USER, kivo_test::kRunKey, L"Kivo", L"kivo.exe"));
  ASSERT_TRUE(kivo_test::CreateRegKey(HKEY_CURRENT_USER, RowKey(2)));
  ASSERT_TRUE(kivo_test::CreateRegKey(HKEY_CURRENT_USER, RowKey(4)));
  // The row's own key keeps its rights; only the key below it is locked, which has to give a
  // different reason from a locked row.
  ASSERT_TRUE(kivo_test::CreateRegKey(HKEY_CURRENT_USER, RowKey(5) + L"\\locked"));
  ASSERT_TRUE(kivo_test::CreateRegKey(HKEY_CURRENT_USER, std::wstring(kivo_test::kClientTopKey) + L"\\Other"));
  // These rights lack DELETE, so removal is refused. WRITE_DAC stays in, so that the test can give
  // full access back later.
  ASSERT_TRUE(kivo_test::SetRegKeyAccess(HKEY_CURRENT_USER, RowKey(4), KEY_READ | KEY_WRITE | WRITE_DAC));
  ASSERT_TRUE(kivo_test::SetRegKeyAccess(HKEY_CURRENT_USER, RowKey(5) + L"\\locked", KEY_READ | KEY_WRITE | WRITE_DAC));

  // Must be built after the seeding and before the deletion: it notes what exists now. That is how
  // row 2, deleted next, counts as removed, while a row never created counts as absent.
  const RegistryTargets targets;
  ASSERT_TRUE(kivo_test::DeleteRegTree(HKEY_CURRENT_USER, RowKey(2)));
  RemovalRecords records;
  targets.Record(&records);
  // Given back only after Record has looked at the locked keys, and before the ASSERT in the loop
  // below could leave the test with them still locked.
  kivo_test::SetRegKeyAccess(HKEY_CURRENT_USER, RowKey(4), KEY_ALL_ACCESS);
  kivo_test::SetRegKeyAccess(HKEY_CURRENT_USER, RowKey(5) + L"\\locked", KEY_ALL_ACCESS);

  // Every target gets a record, also those that never existed; the table below checks six of them
  // closely.
  EXPECT_EQ(records.size(), 17u);
  const struct {
    const char* name;
    RemovalOutcome outcome;
    std::string reason;
  } rows[] = {
      {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: Kivo", RemovalOutcome::kLeft, "still there"},
      {"HKCU\\Software\\Classes\\Kivo", RemovalOutcome::kRemoved, ""},
      {"HKCU\\Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo", RemovalOutcome::kAbsent, ""},
      {"HKCU\\Software\\Classes\\.kivo", RemovalOutcome::kLeft, ErrorReason(ERROR_ACCESS_DENIED)},
      {"HKCU\\Software\\Classes\\Kivo.Content", RemovalOutcome::kLeft, "a key below it could not be removed"},
      {"HKCU\\Software\\Kivo", RemovalOutcome::kLeft, "kept, it holds another program's keys"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TargetRecord* record = RecordOf(records, row.name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::make_pair(record->outcome, record->reason), std::make_pair(row.outcome, row.reason));
  }
}

}  // namespace
}  // namespace kivo
