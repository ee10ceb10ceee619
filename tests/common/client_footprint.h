// What the client and its installer leave on a machine for one user, and
// things of other programs beside them that must never go.  Every test that
// seeds a client installation, and the demo, builds it from these tables.
// The texts are written out here on their own, not taken from the programs'
// constants, so that a wrong text in the programs shows.
#pragma once

#include <string>
#include <vector>

#include "support/win/win.h"

#include <shlobj.h>

namespace kivo_test {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kClientKey[] = L"Software\\Kivo\\Client";
inline constexpr wchar_t kClientTopKey[] = L"Software\\Kivo";

// The uninstaller's steps over the registry, each a group of rows.
enum class RowGroup { kAutoStart, kFileTypes, kSettings, kTopKey, kUninstallEntry, kDetectionPlugin };

// One registration below HKEY_CURRENT_USER: a key with everything below it,
// or for the auto-start row one value of a key.
struct RegistryRow {
  int number;  // 1 to 17, in the order the uninstaller removes them
  RowGroup group;
  const wchar_t* key;
  const wchar_t* value;  // null: the key itself is the row
};

inline constexpr RegistryRow kRegistryRows[] = {
    {1, RowGroup::kAutoStart, kRunKey, L"Kivo"},
    {2, RowGroup::kFileTypes, L"Software\\Classes\\Kivo", nullptr},
    {3, RowGroup::kFileTypes, L"Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo", nullptr},
    {4, RowGroup::kFileTypes, L"Software\\Classes\\.kivo", nullptr},
    {5, RowGroup::kFileTypes, L"Software\\Classes\\Kivo.Content", nullptr},
    {6, RowGroup::kSettings, kClientKey, nullptr},
    {7, RowGroup::kTopKey, kClientTopKey, nullptr},
    {8, RowGroup::kUninstallEntry, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kivo", nullptr},
    {9, RowGroup::kDetectionPlugin, L"Software\\Classes\\AppID\\npKivoDetection.dll", nullptr},
    {10, RowGroup::kDetectionPlugin, L"Software\\Classes\\AppID\\{5C2E9A41-7D0B-4E83-A6F2-1B94D07C3E58}", nullptr},
    {11, RowGroup::kDetectionPlugin, L"Software\\Classes\\Tandrel.KivoDetection", nullptr},
    {12, RowGroup::kDetectionPlugin, L"Software\\Classes\\Tandrel.KivoDetection.1", nullptr},
    {13, RowGroup::kDetectionPlugin, L"Software\\Classes\\MIME\\Database\\Content Type\\application/x-kivodetection",
     nullptr},
    {14, RowGroup::kDetectionPlugin,
     L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
     nullptr},
    {15, RowGroup::kDetectionPlugin,
     L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}", nullptr},
    {16, RowGroup::kDetectionPlugin, L"Software\\MozillaPlugins\\tandrel.com/KivoDetection", nullptr},
    {17, RowGroup::kDetectionPlugin, L"Software\\Classes\\CLSID\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}", nullptr},
};

// The row of that number.
const RegistryRow& Row(int number);
// The keys of a group's rows, in order.
std::vector<std::wstring> RowKeys(RowGroup group);

// What the installer writes inside some rows, so that whole trees go.
struct RowContent {
  const wchar_t* key;
  const wchar_t* name;
  const wchar_t* data;
};
inline constexpr RowContent kRowContents[] = {
    {L"Software\\Classes\\Kivo\\shell\\open\\command", L"", L"\"kivo.exe\" \"%1\""},
    {L"Software\\Classes\\.kivo", L"", L"Kivo"},
    {L"Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo", L"Extension", L".kivo"},
    {kClientTopKey, L"Version", L"1.0"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kivo", L"DisplayName", L"Kivo"},
    {L"Software\\Classes\\Tandrel.KivoDetection\\CLSID", L"", L"{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}\\iexplore",
     L"Count", L"3"},
    {L"Software\\Classes\\CLSID\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}\\InprocServer32", L"", L"npKivo.dll"},
};

// The client's targets in the six special folders, each with a look-alike
// of another program's beside it.
struct SpecialTarget {
  const wchar_t* label;
  int csidl;
  const wchar_t* leaf;
  bool folder;
  const wchar_t* look_alike;  // a leaf in the same special folder
};
inline constexpr SpecialTarget kSpecialTargets[] = {
    {L"Desktop", CSIDL_DESKTOPDIRECTORY, L"\\Kivo.lnk", false, L"\\Kivo.lnk.bak"},
    {L"AppData", CSIDL_APPDATA, L"\\Kivo", true, L"\\Kivo2"},
    {L"CommonAppData", CSIDL_COMMON_APPDATA, L"\\Kivo", true, L"\\Kivo2"},
    {L"Programs", CSIDL_PROGRAMS, L"\\Kivo", true, L"\\Kivo2"},
    {L"CommonPrograms", CSIDL_COMMON_PROGRAMS, L"\\Kivo", true, L"\\Kivo2"},
    {L"ProgramFiles", CSIDL_PROGRAM_FILES, L"\\Kivo", true, L"\\Kivo2"},
};

// Leaves below the user settings root and the install folder.
inline constexpr wchar_t kApplicationDirLeaf[] = L"\\KivoInstall";
inline constexpr wchar_t kDataDirLeaf[] = L"\\Kivo";
inline constexpr wchar_t kClientExeLeaf[] = L"\\kivo.exe";
inline constexpr wchar_t kUninstallerLeaf[] = L"\\kivoUninstall.exe";

// Keys of other programs whose names come close to the client's, each with
// a value of that name ("" is the default value).
struct RegistryDecoy {
  const wchar_t* key;
  const wchar_t* value;
};
inline constexpr RegistryDecoy kRegistryDecoys[] = {
    {L"Software\\Classes\\Kivo2", L""},
    {L"Software\\Classes\\KivoX", L""},
    {L"Software\\Classes\\Kivo.Content2", L""},
    {L"Software\\Classes\\Kivo.Document", L""},
    {L"Software\\Classes\\.kivo2", L""},
    {L"Software\\Classes\\.kivox", L""},
    {L"Software\\Classes\\.otherapp", L""},
    {L"Software\\Classes\\Tandrel.KivoDetection.2", L""},
    {L"Software\\Classes\\Tandrel.KivoDetectionX", L""},
    {L"Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo2", L""},
    {L"Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivodetection2", L""},
    {L"Software\\Classes\\Mime\\Database\\Content Type\\application/x-kiv", L""},
    {L"Software\\Classes\\AppID\\npKivoDetection.dll.bak", L""},
    {L"Software\\Classes\\AppID\\npKivoDetection.dll.old", L""},
    {L"Software\\Classes\\AppID\\{5C2E9A41-7D0B-4E83-A6F2-1B94D07C3E59}", L""},
    {L"Software\\Classes\\CLSID\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a35}", L""},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a35}", L""},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{b93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}", L""},
    {L"Software\\MozillaPlugins\\tandrel.com/KivoDetection2", L""},
    {L"Software\\MozillaPlugins\\tandrel.com/Other", L"Path"},
    {L"Software\\MozillaPlugins\\@other.org/Plugin", L""},
    {L"Software\\MozillaPlugins\\tandrel.com\\KivoDetection", L""},
    {L"Software\\KivoX", L""},
    {L"Software\\Kivo2", L""},
    {L"Software\\KivoOther", L"Setting"},
    {L"Software\\Kivo Software", L""},
    {L"Software\\OtherVendor", L""},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kivo2", L"DisplayName"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KivoX", L""},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0E5B1C7A-33F1-4E7B-9D0A-2C1B5A7E9F10}", L""},
};

// Start-at-logon values of other programs beside the client's in kRunKey.
inline constexpr const wchar_t* kAutoStartDecoys[] = {L"Kivo2", L"KivoHelper", L"OtherApp", L"Kivo Updater"};

// Things of other programs in the special folders.
struct OtherProgramItem {
  const wchar_t* label;
  int csidl;
  const wchar_t* leaf;
  bool folder;
};
inline constexpr OtherProgramItem kOtherProgramItems[] = {
    {L"Desktop\\OtherApp.lnk", CSIDL_DESKTOPDIRECTORY, L"\\OtherApp.lnk", false},
    {L"AppData\\OtherApp", CSIDL_APPDATA, L"\\OtherApp", true},
};

// Names that look like the client's in the special folders, but are not.
inline constexpr const wchar_t* kFolderLookAlikes[] = {L"Kivo2",   L"KivoX",    L"Kivo.old", L"Kivo Backup",
                                                       L"OldKivo", L"Kivo_",    L"Kiv",      L"KivoInstall2",
                                                       L"Kivoo",   L"Kivo (2)", L"Kivo-Data"};
inline constexpr const wchar_t* kDesktopLookAlikes[] = {L"Kivo.lnk.bak", L"Kivo2.lnk", L"Kivo - Shortcut.lnk",
                                                        L"Kivo.url",     L"Kivo",      L"KivoInstall"};

}  // namespace kivo_test
