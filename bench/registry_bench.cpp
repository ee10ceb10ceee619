// Registry tree removal: DeleteRegKey against RegDeleteTreeA on the same
// trees under a scratch HKCU key.  A tree of N keys is half wide (groups of
// a hundred sibling keys) and half deep (chains 25 keys long), each key with
// three values (a text, a number, 16 bytes).  Every round builds a fresh
// tree for each side, untimed, and times its removal alone.
#include <algorithm>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "common/paths.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "uninstaller/removal/registry_cleanup.h"

namespace {

// Counts the group key itself, so a group adds one parent and 99 children; kChainLength counts its
// top key the same way.
constexpr int kGroupSize = 100;
constexpr int kChainLength = 25;
constexpr wchar_t kScratchKey[] = L"Software\\KivoBench";
constexpr int kLargeTree = 50000;
constexpr int kLargeTreeRuns = 7;

ktl::unique_hkey CreateKey(HKEY parent, const std::wstring& name) {
  HKEY key = nullptr;
  // This call opens a key that already exists just as readily as it makes a new one, so a fresh
  // tree depends on the caller passing an unused path.
  if (::RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    bench::Fail("cannot create a key");
  }
  return ktl::unique_hkey(key);
}

void AddValues(HKEY key, int serial) {
  const std::wstring text = L"kivo bench value " + std::to_wstring(serial);
  const DWORD number = static_cast<DWORD>(serial);
  const BYTE bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // REG_SZ data is sized in bytes with the terminator, hence size() + 1 characters times
  // sizeof(wchar_t).
  if (::RegSetValueExW(key, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS ||
      ::RegSetValueExW(key, L"Size", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) !=
          ERROR_SUCCESS ||
      ::RegSetValueExW(key, L"Data", 0, REG_BINARY, bytes, sizeof bytes) != ERROR_SUCCESS) {
    bench::Fail("cannot set a value");
  }
}

// Builds a tree of about `keys` keys at HKCU\`path`; returns how many.
int BuildTree(const std::wstring& path, int keys) {
  int made = 0;
  const ktl::unique_hkey root = CreateKey(HKEY_CURRENT_USER, path);
  // The running count doubles as the serial in each key's values, so it starts at 0 and ends as
  // the number of keys made.
  AddValues(root.get(), made++);
  const ktl::unique_hkey wide = CreateKey(root.get(), L"wide");
  AddValues(wide.get(), made++);
  // For 1000 keys this gives 1000 / 2 / 100 = 5 groups, or 500 keys; the chains below add 20 * 25
  // = 500, and root, wide and deep bring the total to 1003. The max keeps one group and one chain
  // in the smallest trees.
  for (int g = 0; g < std::max(1, keys / 2 / kGroupSize); ++g) {
    const ktl::unique_hkey group = CreateKey(wide.get(), L"group" + std::to_wstring(g));
    AddValues(group.get(), made++);
    // The temporary handle lives until the end of the full expression, so the key is still open
    // while AddValues writes to it.
    for (int k = 1; k < kGroupSize; ++k) AddValues(CreateKey(group.get(), L"key" + std::to_wstring(k)).get(), made++);
  }
  const ktl::unique_hkey deep = CreateKey(root.get(), L"deep");
  AddValues(deep.get(), made++);
  for (int c = 0; c < std::max(1, keys / 2 / kChainLength); ++c) {
    ktl::unique_hkey link = CreateKey(deep.get(), L"chain" + std::to_wstring(c));
    AddValues(link.get(), made++);
    for (int d = 1; d < kChainLength; ++d) {
      // The child is created through the parent's handle before the assignment replaces that
      // handle, so one variable is enough to walk down the chain.
      link = CreateKey(link.get(), L"level" + std::to_wstring(d));
      AddValues(link.get(), made++);
    }
  }
  return made;
}

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  // Any failure to open counts as absent, not only a missing key.
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::vector<int> sizes = options.smoke ? std::vector<int>{200, 600} : std::vector<int>{1000, 10000, 50000};
  // The process id keeps runs that overlap in separate subtrees, and the clean-up at the end
  // deletes only this run's own.
  const std::wstring base = std::wstring(kScratchKey) + L"\\" + std::to_wstring(::GetCurrentProcessId());
  // Shared by both sides and all sizes, so no two builds use the same path.
  int serial = 0;
  std::vector<bench::SideResult> largest, second_largest;
  std::vector<int> built;
  for (int size : sizes) {
    int keys = 0;
    // Each round builds two whole trees: the largest trees get the fewest
    // rounds that still give a median.
    const bool large = size >= kLargeTree;
    // Only the 50000 tree is capped, at 7 runs and 1 warm-up; smaller values from the options
    // still win.
    const int runs = large ? std::min(options.runs, kLargeTreeRuns) : options.runs;
    const int warmups = large ? std::min(options.warmups, 1) : options.warmups;
    auto remove_with = [&](bool ours) {
      const std::wstring path = base + L"\\tree" + std::to_wstring(++serial);
      keys = BuildTree(path, size);
      // Converted before the clock starts, so neither side is charged for it. The path is plain
      // ASCII, which reads the same as UTF-8 and in the ANSI code page.
      const std::string narrow = Utf16ToUtf8(path);
      const double start = bench::Now();
      const bool removed = ours ? DeleteRegKey(HKEY_CURRENT_USER, narrow.c_str(), false)
                                : ::RegDeleteTreeA(HKEY_CURRENT_USER, narrow.c_str()) == ERROR_SUCCESS;
      const double seconds = bench::Now() - start;
      // The check comes after the clock has stopped, and looks for the key itself as well as at
      // the reported result.
      if (!removed || KeyExists(path)) bench::Fail("a tree was not removed");
      return seconds;
    };
    const auto results = bench::RunInterleaved({{"DeleteRegKey", [&] { return remove_with(true); }},
                                                {"RegDeleteTreeA", [&] { return remove_with(false); }}},
                                               runs, warmups);
    bench::Row row = bench::TimeRow("registry", "tree of " + std::to_string(keys) + " keys, 3 values each", results[0],
                                    results[1], 1.10, 1e3, "ms");
    // Both sides build the same number of keys for a given size, so the value left by the last
    // round holds for either.
    row.size = keys;
    if (large) row.note = std::to_string(runs) + " rounds after " + std::to_string(warmups) + " warm-up";
    bench::WriteRow(options, row);
    built.push_back(keys);
    // The shift must come before the overwrite. As sizes ascend, the loop ends with the results of
    // the last two sizes here, which the growth row needs.
    second_largest = largest;
    largest = results;
  }
  // Linear growth: time of the largest tree over the next one, against
  // the ratio of their sizes with 10 % to spare.
  const double size_ratio = static_cast<double>(sizes.back()) / sizes[sizes.size() - 2];
  bench::Row growth;
  growth.case_id = "registry";
  growth.label = "growth of the median time, " + std::to_string(built.back()) + " keys over " +
                 std::to_string(built[built.size() - 2]);
  growth.unit = "x";
  growth.platform = "RegDeleteTreeA";
  growth.ours = {largest[0].stats.median / second_largest[0].stats.median, 0, 0};
  growth.theirs = {largest[1].stats.median / second_largest[1].stats.median, 0, 0};
  // Our growth is copied here rather than divided by theirs, and the copy has its own min and max
  // to fill in below.
  growth.ratio = growth.ours;
  growth.ours.min = growth.ours.max = growth.ours.median;
  growth.theirs.min = growth.theirs.max = growth.theirs.median;
  growth.ratio.min = growth.ratio.max = growth.ratio.median;
  // With 50000 over 10000 keys the ratio is 5 and the target 5.5; the smoke sizes, 600 over 200,
  // give 3 and 3.3.
  growth.target = 1.1 * size_ratio;
  growth.runs = static_cast<int>(largest[0].values.size());
  growth.note = "the ratio column is our growth; linear would be " + std::to_string(static_cast<int>(size_ratio));
  bench::WriteRow(options, growth);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
  return 0;
}
