// Removal of what the client and its installer registered for the current
// user.  Everything is removed below HKEY_CURRENT_USER through the ANSI
// registry calls with KEY_ALL_ACCESS; HKEY_LOCAL_MACHINE is never touched.
// Each failure is written to the diagnostic log as one line that names
// neither the key nor the error; nothing is retried.
#pragma once

#include "support/client/client.h"
#include "support/text/joined_text.h"
#include "support/win/win.h"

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

// The file-type and MIME registrations, in the order they are removed.
inline constexpr const char* kFileTypeKeyPaths[] = {
    "Software\\Classes\\Kivo",
    "Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo",
    "Software\\Classes\\.kivo",
    "Software\\Classes\\Kivo.Content",
};

// The browser detection plug-in's registrations (ActiveX control and
// Mozilla-style plug-in), in the order they are removed.
inline constexpr const char* kDetectionPluginKeyPaths[] = {
    "Software\\Classes\\AppID\\npKivoDetection.dll",
    "Software\\Classes\\AppID\\{5C2E9A41-7D0B-4E83-A6F2-1B94D07C3E58}",
    "Software\\Classes\\Tandrel.KivoDetection",
    "Software\\Classes\\Tandrel.KivoDetection.1",
    "Software\\Classes\\MIME\\Database\\Content Type\\application/x-kivodetection",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
    kMozillaPluginKeyPath.text,
    "Software\\Classes\\CLSID\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
};

}  // namespace kivo

// Removes the auto-start value; true when it was removed.  An absent value
// is a failure and is logged.
bool DeleteRegValue();

// Removes `subkey` below `root` with everything it holds, deepest keys
// first; true when it is gone.  With `onlyIfNoSubkeys` a key that still has
// subkeys is left as it is and the result is true.  A key that does not
// exist is a failure.  A subkey that cannot be removed ends the removal of
// its parent at once, and every enclosing level reports a failure.
bool DeleteRegKey(HKEY root, const char* subkey, bool onlyIfNoSubkeys);

// Remove the keys of kFileTypeKeyPaths / kDetectionPluginKeyPaths in order,
// stopping at the first that cannot be removed (the later ones are not
// tried); true when all were removed.
bool DeleteFileTypeKeys();
bool DeleteDetectionPluginKeys();

// Whether every registration of the client is gone, as the registry answers
// after the removals above: the auto-start value and each key removed or
// never there, and kClientTopKeyPath removed or kept because it still holds
// another program's subkey.  What the removals returned does not tell that
// (a key that was never there fails them, and a group stops at its first
// failure).  An entry the registry will not answer for (no right to look)
// counts as left; each one left is logged with its key.
bool ClientRegistrationsGone();
