// What the client and its installer register for the current user, below
// HKEY_CURRENT_USER, in the order the removal takes it.  The removal
// (registry_cleanup.h), its check afterwards and the record of what became
// of each entry (removal_record.h) all walk this one table.
#pragma once

#include "support/client/client.h"
#include "support/text/joined_text.h"

namespace kivo {

// The client's start at logon: the value kAutoStartValue of kRunKeyPath.
inline constexpr char kRunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kAutoStartValue[] = "Kivo";

// The key above the client's settings, removed only when nothing else is
// left below it, and the client's entry in the list of installed programs.
inline constexpr char kClientTopKeyPath[] = "Software\\Kivo";
inline constexpr char kUninstallEntryKeyPath[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kivo";

inline constexpr auto kMozillaPluginKeyPath =
    JoinText("Software\\MozillaPlugins\\", kDetectionPluginId);

// The entries that are removed as one group: the group stops at its first
// key that cannot be removed, and the keys after it are not tried.
enum class RegistryGroup {
  kNone,             // removed on its own, whatever the others gave
  kFileTypes,        // the file-type and MIME registrations
  kDetectionPlugin,  // the browser detection plug-in (ActiveX control and Mozilla-style plug-in)
};

struct RegistryEntry {
  const char* key_path;  // below HKEY_CURRENT_USER
  const char* value;     // null: the key itself, with all it holds
  // Removed only when no subkey is left in it: it stays for another
  // program's keys.
  bool only_if_no_subkeys;
  RegistryGroup group;
};

inline constexpr RegistryEntry kClientRegistryEntries[] = {
    {kRunKeyPath, kAutoStartValue, false, RegistryGroup::kNone},
    {"Software\\Classes\\Kivo", nullptr, false, RegistryGroup::kFileTypes},
    {"Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo", nullptr, false,
     RegistryGroup::kFileTypes},
    {"Software\\Classes\\.kivo", nullptr, false, RegistryGroup::kFileTypes},
    {"Software\\Classes\\Kivo.Content", nullptr, false, RegistryGroup::kFileTypes},
    {kClientKeyPath, nullptr, false, RegistryGroup::kNone},
    {kClientTopKeyPath, nullptr, true, RegistryGroup::kNone},
    {kUninstallEntryKeyPath, nullptr, false, RegistryGroup::kNone},
    {"Software\\Classes\\AppID\\npKivoDetection.dll", nullptr, false, RegistryGroup::kDetectionPlugin},
    {"Software\\Classes\\AppID\\{5C2E9A41-7D0B-4E83-A6F2-1B94D07C3E58}", nullptr, false,
     RegistryGroup::kDetectionPlugin},
    {"Software\\Classes\\Tandrel.KivoDetection", nullptr, false, RegistryGroup::kDetectionPlugin},
    {"Software\\Classes\\Tandrel.KivoDetection.1", nullptr, false, RegistryGroup::kDetectionPlugin},
    {"Software\\Classes\\MIME\\Database\\Content Type\\application/x-kivodetection", nullptr, false,
     RegistryGroup::kDetectionPlugin},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
     nullptr, false, RegistryGroup::kDetectionPlugin},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}", nullptr,
     false, RegistryGroup::kDetectionPlugin},
    {kMozillaPluginKeyPath.text, nullptr, false, RegistryGroup::kDetectionPlugin},
    {"Software\\Classes\\CLSID\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}", nullptr, false,
     RegistryGroup::kDetectionPlugin},
};

}  // namespace kivo
