// Generated user profiles with a full client installation and decoys next
// to every target: keys and files with names like the client's, the same
// keys machine-wide, a second client in a folder of its own, programs of the
// client's name elsewhere.  Every item knows its fate, so a profile also
// says which entries of a whole-machine picture a full uninstall must
// remove, and which it may add; everything else must stay as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/installation_items.h"
#include "reliability/snapshot.h"
#include "support/win/win.h"

namespace kivo_reliability {

// The machine's folders as the 32-bit programs see them.
struct Layout {
  std::wstring desktop;          // CSIDL_DESKTOPDIRECTORY
  std::wstring appdata;          // CSIDL_APPDATA
  std::wstring common_appdata;   // CSIDL_COMMON_APPDATA
  std::wstring programs;         // CSIDL_PROGRAMS
  std::wstring common_programs;  // CSIDL_COMMON_PROGRAMS
  std::wstring program_files;    // CSIDL_PROGRAM_FILES (the 32-bit one)
  std::wstring program_files_64;
  std::wstring profile;          // the user's own folder
  std::wstring temp;             // GetTempPathW, with its trailing backslash

  static Layout OfThisMachine();
  // The folder of a special folder number of the client's targets.
  const std::wstring& Folder(int csidl) const;
};

using kivo_test::Fate;
using kivo_test::FileItem;
using kivo_test::RegistryItem;

// The items of the installation and what the scenario knows of it.
struct Profile : kivo_test::InstallationItems {
  uint32_t seed = 0;
  std::string summary;  // the choices made, for failure messages

  std::wstring settings_root;  // the user settings root the programs resolve
  std::wstring install_dir;    // the install folder the programs resolve
  std::wstring uninstaller;    // the uninstaller in the install folder, started by the test
  std::wstring client_exe;     // the install folder's "kivo.exe"
  bool client_running = false;
  // Copies of the stand-in client under the client's file name in other
  // folders; they must keep running.
  std::vector<std::wstring> other_programs;
  bool no_confirm = false;
  // A registry group with a gap: the uninstaller stops the group there, so
  // the client's rows after it stay, and the result says not all was found.
  bool client_rows_stay = false;

  // Entries of a picture that the uninstall must remove, and those that it
  // adds: a data folder made at start-up.  The copy's new folder in the
  // temporary folder, whose name is drawn at random, comes on top
  // (TemporaryCopyEntries).
  NameSet expected_removed;
  NameSet expected_added;
};

// The same seed gives the same profile on the same machine.  `uninstaller`
// and `client` are the program files copied into the installation.
Profile GenerateProfile(uint32_t seed, const Layout& layout, const std::wstring& uninstaller,
                        const std::wstring& client);

// A small fixed installation: every registry row of the client with a
// value, the six special-folder targets with a little content, the
// application folder with its executable, the install folder in the program
// files (named by a per-user "InstallDir") with the client and the
// uninstaller, a look-alike beside each target and the registry decoys.
Profile BasicInstallation(const Layout& layout, const std::wstring& uninstaller, const std::wstring& client);

// Replaces the client setting `name` of `hive` in the profile (a per-user
// one goes with the client's key, a machine-wide one stays), or adds it.
void SetSetting(Profile& profile, HKEY hive, const std::wstring& name, DWORD type, const std::string& bytes);
// The same for a string, stored with its terminator.
void SetSetting(Profile& profile, HKEY hive, const std::wstring& name, const std::wstring& text);
// Drops the client setting `name` from both hives of the profile.
void DropSetting(Profile& profile, const std::wstring& name);

// The snapshot names of the items whose fate is to go.
NameSet ToBeRemoved(const Profile& profile);

// The snapshot name of an item: "HKCU\key", "HKCU\key|value", "C:\path".
std::wstring SnapshotName(const RegistryItem& item);

}  // namespace kivo_reliability
