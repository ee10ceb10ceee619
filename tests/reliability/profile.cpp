/*
 * Builds, from a seed, the description of a machine to test on: registry items and files, each
 * marked as going or staying, plus the programs to run. GenerateProfile drives a Generator, which
 * first chooses the folders, since the later steps place their items by them, then adds the
 * client's items, then the decoys. The random choices come from one sequence, so a draw added or
 * moved changes what follows it for the same seed. BasicInstallation lays out a fixed installation
 * without chance, and SetSetting and DropSetting edit a finished profile. ToBeRemoved turns the
 * fates into the expected names, so it has to run after the last edit.
 */
#include "reliability/profile.h"

#include <algorithm>
#include <stdexcept>

#include "common/client_footprint.h"
#include "common/files.h"
#include "common/paths.h"
#include "support/text/text.h"

#include <shlobj.h>

namespace kivo_reliability {
namespace {

// Deepest paths the generator makes: folders stay clear of the system's
// limit for folder paths, files end just below MAX_PATH.
constexpr size_t kMaxFolderUnits = 240;
// MAX_PATH counts the terminating null, so 259 units are left for the path itself.
constexpr size_t kMaxFileUnits = MAX_PATH - 1;
// A setting longer than this does not fit the programs' 260-byte buffer.
constexpr size_t kMaxSettingUnits = 120;
// Checked beside the limit in units, because the two differ for foreign names: 100 CJK characters
// are 100 UTF-16 units, yet 300 bytes of UTF-8.
constexpr size_t kMaxSettingBytes = 240;

using kivo_test::KeyItem;
using kivo_test::kClientKey;
using kivo_test::kClientTopKey;
using kivo_test::kRunKey;
using kivo_test::RowGroup;
using kivo_test::RowKeys;
using kivo_test::TextValue;

std::vector<std::wstring> FileTypeRows() { return RowKeys(RowGroup::kFileTypes); }
std::vector<std::wstring> DetectionPluginRows() { return RowKeys(RowGroup::kDetectionPlugin); }
// Set up during static initialisation, so RowKeys has to work that early, and its group must hold
// at least one row for front() to be valid.
const std::wstring kUninstallEntry = RowKeys(RowGroup::kUninstallEntry).front();

// Words are picked by index, so adding to or reordering this table, or the two after it, changes
// the profiles that existing seeds give.
const wchar_t* const kWords[] = {L"data", L"cache", L"Logs", L"config", L"Profile", L"notes",
                                 L"skins", L"plugins", L"backup", L"Media"};
// Cyrillic, CJK, Latin with accents, Greek, an emoji (a surrogate pair),
// Hebrew, Devanagari.
const wchar_t* const kForeign[] = {
    L"\x041F\x0440\x043E\x0444\x0438\x043B\x044C", L"\x6D4B\x8BD5\x6570\x636E", L"\x00E9t\x00E9",
    L"\x03A9mega", L"\xD83D\xDE00", L"\x05E9\x05DC\x05D5\x05DD",
    L"\x0928\x092E\x0938\x094D\x0924\x0947", L"\x00C4rger", L"\x65E5\x672C\x8A9E"};
const wchar_t* const kExtensions[] = {L".txt", L".dat", L".ini", L".log", L".db", L".png", L""};
// splitmix64: small, and the same sequence everywhere.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed) {}
  // Steps the state by a fixed odd constant, mixes a copy of it and returns bits 16 to 47 of the
  // mix. Only the state carries over to the next call.
  uint32_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
  }
  // Gives 0 to n - 1. For n of zero or less it gives 0 and takes nothing from the sequence;
  // Below(1) also gives 0 but does take a number.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  // Chance(3, 4) draws 0 to 3 and holds for 0, 1 and 2, thus three times in four.
  bool Chance(int in, int of) { return Below(of) < in; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  uint64_t state_;
};


// Good for one Run: profile_ and paths_ are never cleared, so a second call would add to the first
// profile.
class Generator {
 public:
  Generator(uint32_t seed, const Layout& layout, const std::wstring& uninstaller, const std::wstring& client)
      : rng_(seed), layout_(layout), uninstaller_(uninstaller), client_(client) {
    profile_.seed = seed;
  }

  // The order matters. The folders come first because the rest builds its paths from them, and the
  // client's files come before the look-alikes because the first to claim a path keeps it.
  Profile Run() {
    ChooseFolders();
    AddClientRegistry();
    AddRegistryDecoys();
    AddClientFiles();
    AddFileDecoys();
    AddOtherPrograms();
    profile_.no_confirm = rng_.Chance(1, 2);
    profile_.client_running = rng_.Chance(3, 4);
    Note("running=" + std::string(profile_.client_running ? "yes" : "no") +
         " no_confirm=" + (profile_.no_confirm ? "yes" : "no"));
    Note("items: " + std::to_string(profile_.registry.size()) + " registry, " +
         std::to_string(profile_.files.size()) + " files");
    // Comes last, as it reads the fates from the finished lists; an item added after this would be
    // missing from the expectation.
    profile_.expected_removed = ToBeRemoved(profile_);
    return profile_;
  }

 private:
  // The summary goes into the trace of a failing test, so a choice worth knowing when a profile
  // fails should leave a line here.
  void Note(const std::string& text) { profile_.summary += "  " + text + "\n"; }

  std::wstring Word() { return rng_.Chance(1, 3) ? rng_.Pick(kForeign) : rng_.Pick(kWords); }
  // The index keeps names in one folder apart even when the word repeats, as in data_0 and data_1.
  // AddTree numbers its files from 0 and its folders from 10 for that reason.
  std::wstring Name(int index) { return Word() + L"_" + std::to_wstring(index); }

  // Between 0 and 2047 bytes, so empty files occur too.
  std::string Bytes() {
    std::string bytes(static_cast<size_t>(rng_.Below(2048)), '\0');
    for (auto& b : bytes) b = static_cast<char>(rng_.Next());
    return bytes;
  }

  bool Known(const std::wstring& path) const { return paths_.count(path) != 0; }
  // The first claim on a path wins: a later one is dropped, along with its fate. The same holds
  // for AddFile and AddCopy.
  void AddDir(const std::wstring& path, Fate fate) {
    if (!paths_.insert(path).second) return;
    profile_.files.push_back({path, true, "", L"", fate});
  }
  void AddFile(const std::wstring& path, Fate fate) {
    if (!paths_.insert(path).second) return;
    // The content is drawn only for a new path, so a duplicate takes nothing from the random
    // sequence.
    profile_.files.push_back({path, false, Bytes(), L"", fate});
  }
  // Leaves the content empty and names a source file instead, for programs that must be real
  // executables at their place.
  void AddCopy(const std::wstring& path, const std::wstring& from, Fate fate) {
    if (!paths_.insert(path).second) return;
    profile_.files.push_back({path, false, "", from, fate});
  }

  // A folder with files and folders in it, some names foreign, and now and
  // then a chain of folders down to a file whose path is just short of
  // MAX_PATH.
  void AddTree(const std::wstring& dir, Fate fate, int depth) {
    // If the folder is already listed, it keeps its earlier fate, but what follows is still added
    // below it with the new fate. Callers therefore must not lay a staying tree over a folder that
    // goes.
    AddDir(dir, fate);
    const int files = rng_.Below(4);
    for (int i = 0; i < files; ++i) AddFile(dir + L"\\" + Name(i) + rng_.Pick(kExtensions), fate);
    const int folders = depth > 0 ? rng_.Below(3) : 0;
    // The depth falls by one with each level, which ends the recursion; at depth 0 the folder gets
    // files but no subfolders from this loop.
    for (int i = 0; i < folders; ++i) AddTree(dir + L"\\" + Name(10 + i), fate, depth - 1);
    if (rng_.Chance(1, 4)) AddLongChain(dir, fate);
  }

  void AddLongChain(const std::wstring& dir, Fate fate) {
    std::wstring path = dir;
    // Another level is added while the path has at most 216 units, which leaves 24 below the
    // folder limit for a separator and a name.
    for (int i = 0; path.size() + 24 <= kMaxFolderUnits; ++i) {
      std::wstring name = Word() + L"_long_" + std::to_wstring(i);
      name.append(static_cast<size_t>(rng_.Below(12)), L'x');
      path += L"\\" + name;
      AddDir(path, fate);
    }
    // Between 254 and 259 units, so that the lengths just below the limit are met as well as the
    // limit itself.
    const size_t target = kMaxFileUnits - static_cast<size_t>(rng_.Below(6));
    if (path.size() + 6 > target) return;
    std::wstring leaf = L"end_";
    // Fills the name up so that the whole path hits the target. With a folder path of 220 units
    // and a target of 259, 30 letters are added: 220 + 1 for the separator + 4 for "end_" + 30 + 4
    // for ".txt" = 259.
    leaf.append(target - path.size() - 1 - leaf.size() - 4, L'y');
    AddFile(path + L"\\" + leaf + L".txt", fate);
  }

  // Unlike files, registry items are not checked for duplicates. A name must not be added with two
  // fates, because ToBeRemoved lists it as soon as one of them is kGoes.
  void AddKey(HKEY root, const std::wstring& key, Fate fate) { profile_.registry.push_back(KeyItem(root, key, fate)); }
  void AddValue(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text, Fate fate) {
    profile_.registry.push_back(TextValue(root, key, name, text, fate));
  }

  // A key with values and subkeys.  The client's own trees keep to ASCII
  // names, as its installer writes them; the decoys' names may be foreign.
  void AddKeyTree(HKEY root, const std::wstring& key, Fate fate, int depth, bool foreign_names) {
    AddKey(root, key, fate);
    const int values = rng_.Below(4);
    for (int i = 0; i < values; ++i) {
      // An empty name is the key's default value. Only the first value may get it, so it occurs at
      // most once in a key.
      const std::wstring name = i == 0 && rng_.Chance(1, 3) ? L"" : L"value_" + std::to_wstring(i);
      AddValue(root, key, name, Word() + L" " + Word(), fate);
    }
    const int subkeys = depth > 0 ? rng_.Below(3) : 0;
    for (int i = 0; i < subkeys; ++i) {
      const std::wstring name = foreign_names ? Name(i) : L"sub_" + std::to_wstring(i);
      AddKeyTree(root, key + L"\\" + name, fate, depth - 1, foreign_names);
    }
  }

  // A path of a folder below `base` that fits the programs' setting buffer.
  std::wstring FolderBelow(const std::wstring& base, const std::wstring& leaf) {
    std::wstring path = base;
    const int levels = 1 + rng_.Below(2);
    for (int i = 0; i < levels; ++i) {
      std::wstring next = path + L"\\" + Name(20 + i);
      // A level that would break either limit is left out and ends the loop. With a long base the
      // result can be the base itself, with only the leaf added.
      if (next.size() + leaf.size() + 1 > kMaxSettingUnits || Utf16ToUtf8(next).size() + leaf.size() + 1 > kMaxSettingBytes) {
        break;
      }
      path = next;
    }
    return leaf.empty() ? path : path + L"\\" + leaf;
  }

  // Lists the folders between `below` and `path` as staying, without either end. For C: and
  // C:\data_1\notes_20\Kivo these are C:\data_1 and C:\data_1\notes_20. The search starts past the
  // separator after `below`, so that `below` is not listed.
  void AddParents(const std::wstring& below, const std::wstring& path) {
    for (size_t slash = path.find(L'\\', below.size() + 1); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
      AddDir(path.substr(0, slash), Fate::kStays);
    }
  }

  HKEY Hive(const char* setting) {
    const bool machine = rng_.Chance(1, 3);
    Note(std::string(setting) + " in " + (machine ? "HKLM" : "HKCU"));
    return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  }

  // Where a setting goes; a machine-wide one hides a per-user value that
  // names another folder.
  void AddSetting(HKEY hive, const wchar_t* name, const std::wstring& value, const std::wstring& hidden) {
    // The fate follows the hive: the client's key goes for the user, while the machine-wide one is
    // expected to survive with its values.
    AddValue(hive, kClientKey, name, value, hive == HKEY_CURRENT_USER ? Fate::kGoes : Fate::kStays);
    if (hive == HKEY_LOCAL_MACHINE && !hidden.empty()) AddValue(HKEY_CURRENT_USER, kClientKey, name, hidden, Fate::kGoes);
  }

  void ChooseFolders() {
    AddKey(HKEY_CURRENT_USER, kClientKey, Fate::kGoes);
    if (rng_.Chance(1, 2)) AddKey(HKEY_LOCAL_MACHINE, kClientKey, Fate::kStays);
    // Chosen before the settings, because it is also the folder that hidden per-user values name.
    other_install_ = FolderBelow(L"C:\\" + Name(1), L"Kivo");
    AddParents(L"C:", other_install_);

    const int root_mode = rng_.Below(4);  // absent, empty, own folder (twice as likely)
    if (root_mode >= 2) {
      profile_.settings_root = FolderBelow(layout_.profile, L"");
      // The added "\x" makes the settings root count as a parent, so it is listed itself, as a
      // folder that stays.
      AddParents(layout_.profile, profile_.settings_root + L"\\x");
      AddSetting(Hive("UserSettingsPath"), L"UserSettingsPath", profile_.settings_root, other_install_);
      Note("settings root: own folder " + Utf16ToUtf8(profile_.settings_root));
    } else {
      profile_.settings_root = layout_.appdata;
      // An empty setting is expected to act like an absent one: the settings root stays the
      // roaming folder.
      if (root_mode == 1) AddSetting(Hive("UserSettingsPath"), L"UserSettingsPath", L"", L"");
      Note(std::string("settings root: roaming folder, setting ") + (root_mode == 1 ? "empty" : "absent"));
    }
    // The application folder moves with the settings root, so this has to wait until the root is
    // known.
    app_dir_ = profile_.settings_root + L"\\KivoInstall";

    const int install_mode = rng_.Below(3);  // absent, program files, a folder of its own
    if (install_mode == 0) {
      // AddClientFiles compares the two paths to recognise this case, so they must be the same
      // string.
      profile_.install_dir = app_dir_;
      Note("install folder: the application folder (no InstallDir)");
    } else if (install_mode == 1) {
      profile_.install_dir = layout_.program_files + L"\\Kivo";
      AddSetting(Hive("InstallDir"), L"InstallDir", profile_.install_dir, other_install_);
      Note("install folder: program files");
    } else {
      // Name(2) against Name(1) for the other installation: the differing numbers keep the two out
      // of one top folder, whatever words are drawn.
      profile_.install_dir = FolderBelow(L"C:\\" + Name(2), L"Kivo " + Word());
      AddParents(L"C:", profile_.install_dir);
      AddSetting(Hive("InstallDir"), L"InstallDir", profile_.install_dir, other_install_);
      Note("install folder: own folder " + Utf16ToUtf8(profile_.install_dir));
    }
    profile_.uninstaller = profile_.install_dir + L"\\kivoUninstall.exe";
    profile_.client_exe = profile_.install_dir + L"\\kivo.exe";
  }

  // Adds a group of client keys whole in eight cases of ten, not at all in one, and with one row
  // missing in one. Rows before the gap are expected to go and rows after it to stay: with three
  // rows and a gap at 1, row 0 goes, row 1 is never made and row 2 stays.
  void AddGroup(const std::vector<std::wstring>& rows, const char* label) {
    const int mode = rng_.Below(10);  // mostly all there; now and then none, or a gap
    if (mode == 0) {
      Note(std::string(label) + ": none");
      return;
    }
    const int gap = mode == 1 ? rng_.Below(static_cast<int>(rows.size())) : -1;
    if (gap >= 0) Note(std::string(label) + ": gap at " + std::to_string(gap));
    bool stopped = false;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      if (i == gap) {
        stopped = true;
        continue;
      }
      AddKeyTree(HKEY_CURRENT_USER, rows[i], stopped ? Fate::kStays : Fate::kGoes, rng_.Below(3), false);
      // Set only when a row really follows the gap. A gap at the last row leaves nothing behind,
      // and the closing message expected is then the one for a complete removal.
      if (stopped) profile_.client_rows_stay = true;
    }
  }

  void AddClientRegistry() {
    AddValue(HKEY_CURRENT_USER, kRunKey, L"Kivo", L"\"" + profile_.install_dir + L"\\kivo.exe\" -autostart",
             Fate::kGoes);
    AddGroup(FileTypeRows(), "file types");
    AddValue(HKEY_CURRENT_USER, kClientKey, L"Version", L"3.2." + std::to_wstring(rng_.Below(100)), Fate::kGoes);
    AddValue(HKEY_CURRENT_USER, kClientKey, L"Language", Word(), Fate::kGoes);
    // The bound is drawn anew before each pass, so the count is 0, 1 or 2 with chances of 3, 4 and
    // 2 in nine. Drawing it once ahead of the loop would change the profiles of existing seeds.
    for (int i = 0; i < rng_.Below(3); ++i) {
      AddKeyTree(HKEY_CURRENT_USER, std::wstring(kClientKey) + L"\\state_" + std::to_wstring(i), Fate::kGoes, 2, false);
    }
    const bool other_subkey = rng_.Chance(1, 2);
    // The top key may go only when nothing foreign is left below it. Its own value shares its
    // fate, as a key that stays is expected to keep its values.
    const Fate top = other_subkey ? Fate::kStays : Fate::kGoes;
    AddKey(HKEY_CURRENT_USER, kClientTopKey, top);
    AddValue(HKEY_CURRENT_USER, kClientTopKey, L"Installed", L"1", top);
    if (other_subkey) {
      AddKeyTree(HKEY_CURRENT_USER, L"Software\\Kivo\\" + Name(3), Fate::kStays, 2, true);
      Note("Software\\Kivo keeps another subkey");
    }
    AddKey(HKEY_CURRENT_USER, kUninstallEntry, Fate::kGoes);
    AddValue(HKEY_CURRENT_USER, kUninstallEntry, L"DisplayName", L"Kivo", Fate::kGoes);
    AddValue(HKEY_CURRENT_USER, kUninstallEntry, L"UninstallString", profile_.uninstaller, Fate::kGoes);
    AddGroup(DetectionPluginRows(), "detection plug-in");
  }

  void AddRegistryDecoys() {
    for (const auto& decoy : kivo_test::kRegistryDecoys) {
      if (rng_.Chance(1, 2)) AddKeyTree(HKEY_CURRENT_USER, decoy.key, Fate::kStays, rng_.Below(3), true);
    }
    for (int i = 0; i < 1 + rng_.Below(3); ++i) {
      AddKeyTree(HKEY_CURRENT_USER, L"Software\\Classes\\Kivo" + Name(i), Fate::kStays, 1, true);
    }
    for (const wchar_t* name : kivo_test::kAutoStartDecoys) {
      if (rng_.Chance(1, 2)) AddValue(HKEY_CURRENT_USER, kRunKey, name, L"C:\\" + Word() + L".exe", Fate::kStays);
    }
    // A name that begins with the client's own, such as Kivocache, shows up an uninstaller that
    // matches only the start of a value name.
    AddValue(HKEY_CURRENT_USER, kRunKey, L"Kivo" + Word(), L"C:\\other.exe", Fate::kStays);
    // Everything of the client machine-wide as well: none of it may go.
    AddValue(HKEY_LOCAL_MACHINE, kRunKey, L"Kivo", L"C:\\kivo.exe", Fate::kStays);
    for (const auto& row : FileTypeRows()) AddKeyTree(HKEY_LOCAL_MACHINE, row, Fate::kStays, 1, false);
    for (const auto& row : DetectionPluginRows()) AddKeyTree(HKEY_LOCAL_MACHINE, row, Fate::kStays, 1, false);
    AddKeyTree(HKEY_LOCAL_MACHINE, kUninstallEntry, Fate::kStays, 1, false);
    AddValue(HKEY_LOCAL_MACHINE, kClientTopKey, L"Installed", L"1", Fate::kStays);
  }

  void AddClientFiles() {
    for (const auto& target : kivo_test::kSpecialTargets) {
      const std::wstring path = layout_.Folder(target.csidl) + target.leaf;
      const bool install_here = path == profile_.install_dir;
      // The target that is the install folder is always made, since the client and the uninstaller
      // have to be put there. Others are left out one time in ten, to cover missing targets.
      if (!install_here && !rng_.Chance(9, 10)) {
        // A leaf starts with its separator, which is why it is joined to the folder directly above
        // and its first character is skipped here.
        Note("no " + Utf16ToUtf8(target.leaf + 1) + " in " + Utf16ToUtf8(target.label));
        continue;
      }
      if (target.folder) {
        AddTree(path, Fate::kGoes, 1 + rng_.Below(3));
      } else {
        AddFile(path, Fate::kGoes);
      }
    }

    // The data folder below an own settings root is the client's, but no
    // target: it stays.  Missing, start-up makes it.
    const std::wstring data_dir = profile_.settings_root + L"\\Kivo";
    if (profile_.settings_root != layout_.appdata) {
      if (rng_.Chance(3, 4)) {
        AddTree(data_dir, Fate::kStays, 2);
      } else {
        profile_.expected_added.insert(data_dir);
        Note("no data folder yet");
      }
    }

    // May overlap a tree that is already listed; both go, so the two simply merge.
    AddTree(app_dir_, Fate::kGoes, 1);
    AddCopy(app_dir_ + L"\\kivo.exe", client_, Fate::kGoes);

    // An install folder other than the application folder and Kivo in the program files is
    // expected to be left whole, the client's program and the uninstaller included.
    const bool own_install = profile_.install_dir != app_dir_ &&
                             profile_.install_dir != layout_.program_files + L"\\Kivo";
    if (own_install) AddTree(profile_.install_dir, Fate::kStays, 1);
    const Fate install_fate = own_install ? Fate::kStays : Fate::kGoes;
    // When the client is installed in the application folder, its program was already added there
    // just above.
    if (profile_.install_dir != app_dir_) AddCopy(profile_.client_exe, client_, install_fate);
    AddCopy(profile_.uninstaller, uninstaller_, install_fate);
  }

  void AddLookAlikes(const std::wstring& folder, int count) {
    for (int i = 0; i < count; ++i) {
      const std::wstring name = rng_.Chance(1, 3) ? L"Kivo" + Word() : std::wstring(rng_.Pick(kivo_test::kFolderLookAlikes));
      const std::wstring path = folder + L"\\" + name;
      // Needed although AddTree skips known paths itself: it would still add staying files below a
      // folder that goes. A repeat is not replaced, so fewer than `count` may appear.
      if (Known(path)) continue;
      if (rng_.Chance(1, 3)) {
        AddFile(path, Fate::kStays);
      } else {
        AddTree(path, Fate::kStays, rng_.Below(3));
      }
    }
  }

  void AddFileDecoys() {
    for (int i = 0; i < 2 + rng_.Below(3); ++i) {
      const std::wstring path = layout_.desktop + L"\\" + rng_.Pick(kivo_test::kDesktopLookAlikes);
      if (!Known(path)) AddFile(path, Fate::kStays);
    }
    AddFile(layout_.desktop + L"\\" + Name(4) + L".lnk", Fate::kStays);
    AddLookAlikes(layout_.appdata, 2 + rng_.Below(3));
    AddLookAlikes(layout_.common_appdata, 1 + rng_.Below(3));
    AddLookAlikes(layout_.programs, 1 + rng_.Below(2));
    AddFile(layout_.programs + L"\\Kivo.lnk", Fate::kStays);
    AddLookAlikes(layout_.common_programs, 1 + rng_.Below(2));
    AddLookAlikes(layout_.program_files, 1 + rng_.Below(3));
    // Expects the temporary folder to end in a backslash and drops it, because AddLookAlikes puts
    // in its own.
    AddLookAlikes(layout_.temp.substr(0, layout_.temp.size() - 1), 1);
    // The client's folder names where they are not the client's targets.
    AddTree(layout_.program_files_64 + L"\\Kivo", Fate::kStays, 1);
    if (profile_.settings_root != layout_.appdata) {
      // With a settings root of its own, the client's application folder is elsewhere, so the same
      // name in the roaming folder is only a look-alike.
      AddTree(layout_.appdata + L"\\KivoInstall", Fate::kStays, 1);
      AddLookAlikes(profile_.settings_root, 2 + rng_.Below(3));
    }
  }

  // A second client in a folder of its own, and a program of the client's
  // file name in the 64-bit program files: both keep running.
  void AddOtherPrograms() {
    // Hidden per-user settings name this folder, so an uninstaller that followed one of them would
    // lose files here and be noticed.
    AddTree(other_install_, Fate::kStays, 1);
    AddCopy(other_install_ + L"\\kivo.exe", client_, Fate::kStays);
    AddCopy(layout_.program_files_64 + L"\\Kivo\\kivo.exe", client_, Fate::kStays);
    // The test starts the programs in this list before the uninstaller and expects them to be
    // running after it.
    profile_.other_programs.push_back(other_install_ + L"\\kivo.exe");
    if (rng_.Chance(1, 2)) profile_.other_programs.push_back(layout_.program_files_64 + L"\\Kivo\\kivo.exe");
  }

  Rng rng_;
  // Held by reference, so the layout must outlive the generator; the two program paths below are
  // copies.
  const Layout& layout_;
  const std::wstring uninstaller_;
  const std::wstring client_;
  Profile profile_;
  // Paths of the files and folders listed so far; it decides which claim on a path counts.
  NameSet paths_;
  std::wstring app_dir_;
  std::wstring other_install_;
};

}  // namespace

Layout Layout::OfThisMachine() {
  Layout layout;
  layout.desktop = kivo_test::SpecialFolder(CSIDL_DESKTOPDIRECTORY);
  layout.appdata = kivo_test::SpecialFolder(CSIDL_APPDATA);
  layout.common_appdata = kivo_test::SpecialFolder(CSIDL_COMMON_APPDATA);
  layout.programs = kivo_test::SpecialFolder(CSIDL_PROGRAMS);
  layout.common_programs = kivo_test::SpecialFolder(CSIDL_COMMON_PROGRAMS);
  layout.program_files = kivo_test::SpecialFolder(CSIDL_PROGRAM_FILES);
  wchar_t native[MAX_PATH] = {};
  // ProgramW6432 gives the 64-bit program files even to a 32-bit process, for which the special
  // folder is the x86 one. The fixed path serves where the variable is not set.
  if (::GetEnvironmentVariableW(L"ProgramW6432", native, MAX_PATH) == 0) wcscpy(native, L"C:\\Program Files");
  layout.program_files_64 = native;
  layout.profile = kivo_test::SpecialFolder(CSIDL_PROFILE);
  layout.temp = kivo_test::TempFolder();
  return layout;
}

// Returns a reference into this layout, valid as long as the layout is. A target table entry with
// a new folder number needs a case here, or building a profile throws.
const std::wstring& Layout::Folder(int csidl) const {
  switch (csidl) {
    case CSIDL_DESKTOPDIRECTORY:
      return desktop;
    case CSIDL_APPDATA:
      return appdata;
    case CSIDL_COMMON_APPDATA:
      return common_appdata;
    case CSIDL_PROGRAMS:
      return programs;
    case CSIDL_COMMON_PROGRAMS:
      return common_programs;
    case CSIDL_PROGRAM_FILES:
      return program_files;
  }
  throw std::invalid_argument("no such folder in the layout: " + std::to_string(csidl));
}

// A seed gives the same profile only with the same layout: the lengths of the machine's own paths
// decide how many levels FolderBelow and AddLongChain add, and so how many numbers they draw.
Profile GenerateProfile(uint32_t seed, const Layout& layout, const std::wstring& uninstaller,
                        const std::wstring& client) {
  return Generator(seed, layout, uninstaller, client).Run();
}

// One example of each target with a look-alike beside it. Nothing is checked for duplicates, and
// expected_removed is left unset, so a caller has to get the names from ToBeRemoved once its
// changes are made.
Profile BasicInstallation(const Layout& layout, const std::wstring& uninstaller, const std::wstring& client) {
  Profile p;
  p.summary = "  the basic installation\n";
  p.settings_root = layout.appdata;
  p.install_dir = layout.program_files + L"\\Kivo";
  p.uninstaller = p.install_dir + L"\\kivoUninstall.exe";
  p.client_exe = p.install_dir + L"\\kivo.exe";
  auto key = [&](HKEY root, const std::wstring& path, Fate fate) {
    p.registry.push_back(KeyItem(root, path, fate));
    // The path is part of the text, so each key has a value of its own, and the foreign characters
    // have to survive as well.
    p.registry.push_back(TextValue(root, path, L"value", L"\x6D4B\x8BD5 " + path, fate));
  };
  auto file = [&](const std::wstring& path, Fate fate) { p.files.push_back({path, false, "x", L"", fate}); };
  auto dir = [&](const std::wstring& path, Fate fate) { p.files.push_back({path, true, "", L"", fate}); };
  auto copy = [&](const std::wstring& path, const std::wstring& from) {
    p.files.push_back({path, false, "", from, Fate::kGoes});
  };

  auto run_value = [&](const std::wstring& name, Fate fate) {
    p.registry.push_back(TextValue(HKEY_CURRENT_USER, kRunKey, name, p.client_exe, fate));
  };

  for (const auto& row : kivo_test::kRegistryRows) {
    // A row with a value name stands for an entry in the auto-start key, where only that value may
    // go; the other rows are whole keys.
    if (row.value) {
      run_value(row.value, Fate::kGoes);
    } else {
      key(HKEY_CURRENT_USER, row.key, Fate::kGoes);
    }
  }
  for (const auto& decoy : kivo_test::kRegistryDecoys) key(HKEY_CURRENT_USER, decoy.key, Fate::kStays);
  for (const wchar_t* name : kivo_test::kAutoStartDecoys) run_value(name, Fate::kStays);
  key(HKEY_LOCAL_MACHINE, FileTypeRows().front(), Fate::kStays);
  SetSetting(p, HKEY_CURRENT_USER, L"InstallDir", p.install_dir);

  for (const auto& target : kivo_test::kSpecialTargets) {
    const std::wstring& folder = layout.Folder(target.csidl);
    if (!target.folder) {
      file(folder + target.leaf, Fate::kGoes);
      file(folder + target.look_alike, Fate::kStays);
      continue;
    }
    const std::wstring path = folder + target.leaf;
    dir(path, Fate::kGoes);
    file(path + L"\\\x00E9t\x00E9.dat", Fate::kGoes);
    dir(path + L"\\deep", Fate::kGoes);
    // The folders are not empty and hold a further level, so removing them takes more than
    // deleting a single directory.
    file(path + L"\\deep\\Kivo.lnk", Fate::kGoes);
    dir(folder + target.look_alike, Fate::kStays);
    file(folder + target.look_alike + L"\\keep.dat", Fate::kStays);
  }
  copy(p.client_exe, client);
  copy(p.uninstaller, uninstaller);
  dir(layout.appdata + L"\\KivoInstall", Fate::kGoes);
  copy(layout.appdata + L"\\KivoInstall\\kivo.exe", client);
  file(layout.appdata + L"\\KivoInstall\\settings.dat", Fate::kGoes);
  return p;
}

// Replaces the setting in the given hive and leaves the other hive's alone. Type and bytes are
// taken as they are, so a setting of another type or without a terminating null can be made.
void SetSetting(Profile& profile, HKEY hive, const std::wstring& name, DWORD type, const std::string& bytes) {
  auto& items = profile.registry;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const RegistryItem& item) {
                               return item.root == hive && item.is_value && item.key == kClientKey &&
                                      item.name == name;
                             }),
              items.end());
  RegistryItem item = TextValue(hive, kClientKey, name, L"", hive == HKEY_CURRENT_USER ? Fate::kGoes : Fate::kStays);
  item.type = type;
  item.raw = true;
  item.bytes = bytes;
  items.push_back(item);
}

void SetSetting(Profile& profile, HKEY hive, const std::wstring& name, const std::wstring& text) {
  // The null is made part of the string because the stored size of a REG_SZ value includes it:
  // "ab" becomes three units, six bytes.
  const std::wstring terminated = text + L'\0';
  SetSetting(profile, hive, name, REG_SZ,
             std::string(reinterpret_cast<const char*>(terminated.data()), terminated.size() * sizeof(wchar_t)));
}

// Takes the setting out of both hives, whereas SetSetting touches only one. A name that is not
// there changes nothing.
void DropSetting(Profile& profile, const std::wstring& name) {
  auto& items = profile.registry;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const RegistryItem& item) {
                               return item.is_value && item.key == kClientKey && item.name == name;
                             }),
              items.end());
}

// Registry names and file paths share one set; the hive prefix keeps them apart, and repeated
// items count once.
NameSet ToBeRemoved(const Profile& profile) {
  NameSet names;
  for (const auto& item : profile.registry) {
    if (item.fate == Fate::kGoes) names.insert(SnapshotName(item));
  }
  for (const auto& item : profile.files) {
    if (item.fate == Fate::kGoes) names.insert(item.path);
  }
  return names;
}

// The form has to match the names in the before and after pictures, or the comparison fails. A
// value follows its key after a bar, as in HKCU\Software\Kivo|Installed; a default value ends in
// the bare bar. A root other than HKLM is written as HKCU.
std::wstring SnapshotName(const RegistryItem& item) {
  std::wstring name = std::wstring(item.root == HKEY_LOCAL_MACHINE ? L"HKLM\\" : L"HKCU\\") + item.key;
  if (item.is_value) name += L"|" + item.name;
  return name;
}

}  // namespace kivo_reliability
