#include "uninstaller/removal/registry_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/client_footprint.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "common/registry.h"
#include "scoped_state.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"

namespace {

using kivo_test::CreateRegKey;
using kivo_test::DeleteRegTree;
using kivo_test::LogCapture;
using kivo_test::RegKeyExists;
using kivo_test::RegistryRow;
using kivo_test::RegValueExists;
using kivo_test::Row;
using kivo_test::ScopedRegistryState;
using kivo_test::SetRegDword;
using kivo_test::SetRegKeyAccess;
using kivo_test::SetRegString;
using Lines = std::vector<std::string>;

// The one row that is a value. The helpers treat it apart because its key, Run, also holds the
// values of other programs and must not be taken for the client's own.
const RegistryRow& kAutoStartRow = Row(1);

// Keys and values of other programs whose names come close to the
// client's, which must survive.
struct Neighbour {
  std::wstring key;
  std::wstring value;
};

// Auto-start decoys are values beside the client's own in the Run key; registry decoys bring a key
// of their own with a value in it.
std::vector<Neighbour> Neighbours() {
  std::vector<Neighbour> neighbours;
  for (const auto& decoy : kivo_test::kRegistryDecoys) neighbours.push_back({decoy.key, decoy.value});
  for (const wchar_t* name : kivo_test::kAutoStartDecoys) neighbours.push_back({kivo_test::kRunKey, name});
  return neighbours;
}

std::wstring RowKey(int number) { return Row(number).key; }

// A key with values and three subkeys on every level, `levels` deep.
void SeedTree(HKEY root, const std::wstring& key, int levels) {
  SetRegString(root, key, L"", L"Kivo \x00E9l\x00E8ve");
  SetRegDword(root, key, L"Level", static_cast<DWORD>(levels));
  // Level 0 ends the recursion. Three levels make 1 + 3 + 9 + 27 = 40 keys, one level makes 4.
  if (levels == 0) return;
  for (const wchar_t* child : {L"DefaultIcon", L"shell", L"Caf\x00E9"}) {
    SeedTree(root, key + L"\\" + child, levels - 1);
  }
}

// Seeds one row the way RowPresent looks for it. `levels` has no effect on rows 1 and 7, which get
// a single value.
void SeedRow(HKEY root, int number, int levels = 3) {
  if (number == kAutoStartRow.number) {
    SetRegString(root, kAutoStartRow.key, kAutoStartRow.value, L"\"C:\\Kivo\\kivo.exe\" -autostart");
    return;
  }
  const std::wstring key = RowKey(number);
  // Row 7 is Software\Kivo, the parent of row 6. A tree seeded here would add subkeys that are not
  // the client's, and the top key would then rightly stay.
  if (number == 7) {
    SetRegString(root, key, L"InstalledBy", L"Kivo");
    return;
  }
  SeedTree(root, key, levels);
}

bool RowPresent(HKEY root, int number) {
  if (number == kAutoStartRow.number) return RegValueExists(root, kAutoStartRow.key, kAutoStartRow.value);
  return RegKeyExists(root, RowKey(number));
}

// Lists each key once, although several entries can share one: the auto-start decoys all name the
// Run key.
std::vector<std::wstring> StatePaths() {
  std::vector<std::wstring> paths;
  auto add = [&](const std::wstring& key) {
    if (std::find(paths.begin(), paths.end(), key) == paths.end()) paths.push_back(key);
  };
  for (const RegistryRow& row : kivo_test::kRegistryRows) add(row.key);
  for (const Neighbour& neighbour : Neighbours()) add(neighbour.key);
  return paths;
}

// The registry steps in the order the uninstaller makes them.
std::vector<bool> RunCleanup() {
  // The elements of a braced list are evaluated from left to right, so the calls keep this order.
  // Client must go before Software\Kivo, which is removed only when it has no subkey left. The
  // results stand for row 1, rows 2 to 5, row 6, row 7, row 8 and rows 9 to 17.
  return {
      DeleteRegValue(),
      DeleteFileTypeKeys(),
      DeleteRegKey(HKEY_CURRENT_USER, "Software\\Kivo\\Client", false),
      DeleteRegKey(HKEY_CURRENT_USER, "Software\\Kivo", true),
      DeleteRegKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kivo", false),
      DeleteDetectionPluginKeys(),
  };
}

class RegistryCleanupTest : public testing::Test {
 protected:
  void SetUp() override { ClearClientRows(); }

  // The prefix may hold the client's keys from elsewhere; each test starts
  // without them, and the state objects put them back afterwards.
  static void ClearClientRows() {
    // For a row with a value only that value goes, so the Run key and the other values in it stay.
    // Any other row loses its whole tree, and row 7 takes everything below Software\Kivo along.
    for (const RegistryRow& row : kivo_test::kRegistryRows) {
      if (row.value) {
        kivo_test::RemoveRegValue(HKEY_CURRENT_USER, row.key, row.value);
      } else {
        DeleteRegTree(HKEY_CURRENT_USER, row.key);
      }
    }
  }

  static void SeedRows(const std::vector<int>& numbers, int levels = 3) {
    for (int number : numbers) SeedRow(HKEY_CURRENT_USER, number, levels);
  }

  static std::vector<int> AllRows() {
    std::vector<int> numbers;
    for (const RegistryRow& row : kivo_test::kRegistryRows) numbers.push_back(row.number);
    return numbers;
  }

  // Members are built before SetUp runs and destroyed after the test, so both states are taken
  // before ClearClientRows removes anything. The machine hive is saved too because a test seeds
  // rows there.
  ScopedRegistryState user_state_{HKEY_CURRENT_USER, StatePaths()};
  ScopedRegistryState machine_state_{HKEY_LOCAL_MACHINE, StatePaths()};
};

TEST_F(RegistryCleanupTest, RemovesEveryRowOfASeededInstallationAndNothingElse) {
  SeedRows(AllRows());
  // The longest name a key can have still fits the enumeration's buffer.
  const std::wstring long_name = RowKey(17) + L"\\InprocServer32\\" + std::wstring(255, L'n');
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, long_name, L"", L"x"));
  const std::vector<Neighbour> neighbours = Neighbours();
  for (const Neighbour& neighbour : neighbours) {
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, neighbour.key, neighbour.value, L"keep"));
  }
  for (int number : AllRows()) SeedRow(HKEY_LOCAL_MACHINE, number);

  LogCapture log;
  const std::vector<bool> results = RunCleanup();
  const Lines messages = log.Messages();

  // The registry refuses to remove a key that still has subkeys, so trees
  // gone with every step true show that the deepest keys went first.
  EXPECT_EQ(results, std::vector<bool>(6, true));
  EXPECT_EQ(messages, Lines{});
  for (int number : AllRows()) {
    SCOPED_TRACE("row " + std::to_string(number));
    EXPECT_FALSE(RowPresent(HKEY_CURRENT_USER, number));
    EXPECT_TRUE(RowPresent(HKEY_LOCAL_MACHINE, number));
  }
  for (const Neighbour& neighbour : neighbours) {
    SCOPED_TRACE(Utf16ToUtf8(neighbour.key) + " " + Utf16ToUtf8(neighbour.value));
    EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, neighbour.key, neighbour.value));
  }
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, RowKey(17) + L"\\Caf\x00E9\\shell\\DefaultIcon"));
}

// With its last argument true, DeleteRegKey removes a key only when no subkey is left, and keeping
// the key for that reason counts as success: the result is true in both rows and nothing is
// logged.
TEST_F(RegistryCleanupTest, TopKeyGoesOnlyWhenNoOtherSubkeyIsLeft) {
  const struct {
    const char* label;
    bool other_subkey;
  } cases[] = {
      {"another subkey stays below Software\\Kivo", true},
      {"nothing but values is left in Software\\Kivo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DeleteRegTree(HKEY_CURRENT_USER, L"Software\\Kivo");
    SeedRows({6, 7});
    if (c.other_subkey) SeedTree(HKEY_CURRENT_USER, L"Software\\Kivo\\Other", 1);

    LogCapture log;
    const bool client_removed = DeleteRegKey(HKEY_CURRENT_USER, "Software\\Kivo\\Client", false);
    const bool top_result = DeleteRegKey(HKEY_CURRENT_USER, "Software\\Kivo", true);

    EXPECT_TRUE(client_removed);
    EXPECT_TRUE(top_result);
    EXPECT_EQ(log.Messages(), Lines{});
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, L"Software\\Kivo\\Client"));
    // InstalledBy is a value of Software\Kivo itself, so it shows that a key that is kept also
    // keeps its values.
    EXPECT_EQ(RegValueExists(HKEY_CURRENT_USER, L"Software\\Kivo", L"InstalledBy"), c.other_subkey);
    EXPECT_EQ(RegValueExists(HKEY_CURRENT_USER, L"Software\\Kivo\\Other\\shell", L"Level"), c.other_subkey);
  }
}

// A step fails when an entry it should remove is absent, and it then leaves the later entries of
// its group alone; the other steps still run. Without row 13, rows 9 to 12 are removed, the step
// stops there with one message, and rows 14 to 17 are left. Rows 6, 7 and 8 are steps of their
// own, so their absence gives three failures and three messages.
TEST_F(RegistryCleanupTest, AFailureEndsOnlyItsGroup) {
  const struct {
    const char* label;
    std::vector<int> seeded;
    bool remove_run_key;
    std::vector<bool> results;
    Lines messages;
    std::vector<int> left;
  } cases[] = {
      {"absent auto-start value",
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       false,
       {false, true, true, true, true, true},
       {"DeleteRegValue del value failed"},
       {}},
      {"no Run key at all",
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       true,
       {false, true, true, true, true, true},
       {"DeleteRegValue open key failed"},
       {}},
      {"missing Software\\Classes\\Kivo",
       {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       false,
       {true, false, true, true, true, true},
       {"DeleteRegKey open key failed"},
       {3, 4, 5}},
      {"a user who never had the plug-in",
       {1, 2, 3, 4, 5, 6, 7, 8},
       false,
       {true, true, true, true, true, false},
       {"DeleteRegKey open key failed"},
       {}},
      {"plug-in without its MIME type",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17},
       false,
       {true, true, true, true, true, false},
       {"DeleteRegKey open key failed"},
       {14, 15, 16, 17}},
      {"no client settings and no uninstall entry",
       {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       false,
       {true, true, false, false, false, true},
       {"DeleteRegKey open key failed", "DeleteRegKey open key failed",
        "DeleteRegKey open key failed"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearClientRows();
    // The two ways the auto-start value can be missing give different messages: with the Run key
    // there, deleting the value fails; without it, opening the key does.
    if (c.remove_run_key) {
      ASSERT_TRUE(DeleteRegTree(HKEY_CURRENT_USER, kAutoStartRow.key));
    } else {
      // ClearClientRows does not make the key, and an earlier row of the table may have removed
      // it.
      ASSERT_TRUE(CreateRegKey(HKEY_CURRENT_USER, kAutoStartRow.key));
    }
    SeedRows(c.seeded, 1);

    LogCapture log;
    const std::vector<bool> results = RunCleanup();

    EXPECT_EQ(results, c.results);
    EXPECT_EQ(log.Messages(), c.messages);
    for (int number : AllRows()) {
      SCOPED_TRACE("row " + std::to_string(number));
      const bool left = std::find(c.left.begin(), c.left.end(), number) != c.left.end();
      // Rows that were never seeded and rows that were removed look alike here; only the rows a
      // stopped group did not reach may be present.
      EXPECT_EQ(RowPresent(HKEY_CURRENT_USER, number), left);
    }
  }
}

// A key whose access list lacks DELETE cannot be opened with
// KEY_ALL_ACCESS, so it can never be removed: the registry refuses it.
TEST_F(RegistryCleanupTest, AnUnremovableSubkeyEndsEachEnclosingRemovalAtOnce) {
  // The seeded tree has a shell key but no open key, so the three extra keys below build the path
  // to the locked one.
  const std::wstring root = RowKey(2);
  // The name a_locked sorts before b_after, and shell before zz_after, so both "after" keys are
  // still untouched when the removal stops.
  const std::wstring locked = root + L"\\shell\\open\\a_locked";
  SeedRows({2, 3, 4, 5});
  for (const std::wstring& key : {locked, root + L"\\shell\\open\\b_after", root + L"\\zz_after"}) {
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, key, L"", L"x"));
  }
  // DELETE is missing from these rights, while WRITE_DAC is kept so that the access list can be
  // changed back later.
  ASSERT_TRUE(SetRegKeyAccess(HKEY_CURRENT_USER, locked, KEY_READ | KEY_WRITE | WRITE_DAC));

  LogCapture log;
  const bool removed = DeleteFileTypeKeys();
  const Lines messages = log.Messages();
  // Full access is given back before the checks, since the key could otherwise not be removed when
  // the fixture restores the hive.
  SetRegKeyAccess(HKEY_CURRENT_USER, locked, KEY_ALL_ACCESS);

  EXPECT_FALSE(removed);
  // Once for the locked key itself, once for each of open, shell and the
  // row's key; a second attempt at the locked key would log it again.
  EXPECT_EQ(messages, (Lines{"DeleteRegKey open key failed", "DeleteRegKey del key failed",
                             "DeleteRegKey del key failed", "DeleteRegKey del key failed"}));
  // The siblings show that each enclosing level stops at once, and rows 3 and 5 that the group
  // does not go on to its next keys.
  const struct {
    const char* label;
    std::wstring key;
  } left[] = {
      {"the locked key", locked},
      {"its later sibling", root + L"\\shell\\open\\b_after"},
      {"a later sibling of an enclosing key", root + L"\\zz_after"},
      {"row 3, after the failed row", RowKey(3)},
      {"row 5, the last of the group", RowKey(5)},
  };
  for (const auto& l : left) {
    SCOPED_TRACE(l.label);
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, l.key));
  }
}

// After the removals, the registry itself says whether the client's
// registrations are gone: removed now, never there, or the top key kept for
// another program's subkey.  An entry that stays, or that may not even be
// looked at, is left, and named in the log.
TEST_F(RegistryCleanupTest, RegistrationsAreGoneOnlyWhenTheRegistryNoLongerHasThem) {
  const std::wstring run_key = kAutoStartRow.key;
  // What counts is what the registry holds, not whether the steps succeeded. With nothing ever
  // there, the steps fail and the answer is still true; with only row 2 missing, the file-type
  // step stops at it, rows 3 to 5 stay and the answer is false. Row 12 locked with WRITE_DAC alone
  // cannot even be opened for reading, so it is logged with error 5, access denied, and rows 13 to
  // 17 behind it are logged as left.
  const struct {
    const char* label;
    std::vector<int> seeded;
    std::wstring other_subkey;  // below Software\Kivo, of another program
    std::wstring locked;        // a key whose access list grants only `access`
    DWORD access;
    bool gone;
    Lines left;  // what ClientRegistrationsGone logs
  } cases[] = {
      {"everything there and removed", AllRows(), L"", L"", 0, true, {}},
      {"nothing of the client was ever there", {}, L"", L"", 0, true, {}},
      {"the top key kept for another program's subkey", AllRows(), L"Software\\Kivo\\Other", L"", 0, true, {}},
      {"a file-type key that may not be removed", AllRows(), L"", RowKey(4), KEY_READ | KEY_WRITE | WRITE_DAC,
       false,
       {"Registry entry left behind: HKCU\\Software\\Classes\\.kivo",
        "Registry entry left behind: HKCU\\Software\\Classes\\Kivo.Content"}},
      {"a group stopped by a key that was never there", {1, 3, 4, 5, 6, 7, 8}, L"", L"", 0, false,
       {"Registry entry left behind: HKCU\\Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo",
        "Registry entry left behind: HKCU\\Software\\Classes\\.kivo",
        "Registry entry left behind: HKCU\\Software\\Classes\\Kivo.Content"}},
      {"the top key, emptied, that may not be removed", AllRows(), L"", RowKey(7), KEY_READ | KEY_WRITE | WRITE_DAC,
       false, {"Registry entry left behind: HKCU\\Software\\Kivo"}},
      {"the Run key, so its value may not be removed", AllRows(), L"", run_key, KEY_READ | WRITE_DAC, false,
       {"Registry entry left behind: HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: Kivo"}},
      {"a plug-in key that may not even be looked at", AllRows(), L"", RowKey(12), WRITE_DAC, false,
       {"Registry entry could not be looked at: HKCU\\Software\\Classes\\Tandrel.KivoDetection.1 (error 5)",
        "Registry entry left behind: HKCU\\Software\\Classes\\MIME\\Database\\Content Type\\application/"
        "x-kivodetection",
        "Registry entry left behind: "
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
        "Registry entry left behind: "
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
        "Registry entry left behind: HKCU\\Software\\MozillaPlugins\\tandrel.com/KivoDetection",
        "Registry entry left behind: HKCU\\Software\\Classes\\CLSID\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearClientRows();
    ASSERT_TRUE(CreateRegKey(HKEY_CURRENT_USER, run_key));
    SeedRows(c.seeded, 1);
    if (!c.other_subkey.empty()) {
      ASSERT_TRUE(CreateRegKey(HKEY_CURRENT_USER, c.other_subkey));
    }
    // The lock comes after the seeding, because a key that grants only reading or WRITE_DAC would
    // refuse the seeded values as well.
    if (!c.locked.empty()) {
      ASSERT_TRUE(SetRegKeyAccess(HKEY_CURRENT_USER, c.locked, c.access));
    }
    // The results are dropped on purpose, and the capture starts only afterwards, so the messages
    // of failed steps do not mix with those of ClientRegistrationsGone.
    RunCleanup();

    LogCapture log;
    const bool gone = ClientRegistrationsGone();
    const Lines messages = log.Messages();
    // Must come before the next row, whose ClearClientRows could not delete a key that is still
    // locked.
    if (!c.locked.empty()) SetRegKeyAccess(HKEY_CURRENT_USER, c.locked, KEY_ALL_ACCESS);
    if (!c.other_subkey.empty()) DeleteRegTree(HKEY_CURRENT_USER, c.other_subkey);

    EXPECT_EQ(gone, c.gone);
    EXPECT_EQ(messages, c.left);
  }
}

// An empty name would name the parent itself.
TEST_F(RegistryCleanupTest, AnEmptySubkeyNameRemovesNothing) {
  SeedRows({2});
  ktl::unique_hkey parent;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, RowKey(2).c_str(), 0, KEY_ALL_ACCESS, parent.put()), ERROR_SUCCESS);
  const struct {
    const char* label;
    const char* subkey;
  } cases[] = {{"empty", ""}, {"null", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    EXPECT_FALSE(DeleteRegKey(parent.get(), c.subkey, false));
    EXPECT_EQ(log.Messages(), Lines{"DeleteRegKey open key failed"});
    EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, RowKey(2) + L"\\shell\\DefaultIcon", L"Level"));
  }
}

// The uninstaller's one call over its table takes the steps of RunCleanup,
// one after another: the same lines in the same order and the same rows
// left, each group stopped at its first key that fails, and taken once.
TEST_F(RegistryCleanupTest, TheTableTakesTheStepsOfTheSixCalls) {
  const struct {
    const char* label;
    std::vector<int> seeded;
  } cases[] = {
      {"a whole installation", AllRows()},
      {"no auto-start value and no Software\\Classes\\Kivo", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {"a plug-in without its MIME type, and no uninstall entry", {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17}},
      {"nothing of the client", {}},
  };
  struct Outcome {
    Lines messages;
    std::vector<bool> present;
  };
  const auto run = [](const std::vector<int>& seeded, const auto& cleanup) {
    ClearClientRows();
    EXPECT_TRUE(CreateRegKey(HKEY_CURRENT_USER, kAutoStartRow.key));
    SeedRows(seeded, 1);
    LogCapture log;
    cleanup();
    Outcome outcome{log.Messages(), {}};
    for (int number : AllRows()) outcome.present.push_back(RowPresent(HKEY_CURRENT_USER, number));
    return outcome;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome expected = run(c.seeded, [] { RunCleanup(); });
    const Outcome table = run(c.seeded, [] { DeleteClientRegistryEntries(); });
    EXPECT_EQ(table.messages, expected.messages);
    EXPECT_EQ(table.present, expected.present);
  }
}

}  // namespace
