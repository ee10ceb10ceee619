// Removal of what the client and its installer registered for the current
// user.  Everything is removed below HKEY_CURRENT_USER through the ANSI
// registry calls with KEY_ALL_ACCESS; HKEY_LOCAL_MACHINE is never touched.
// Each failure is written to the diagnostic log as one line that names
// neither the key nor the error; nothing is retried.
#pragma once

#include "support/win/win.h"
#include "uninstaller/removal/registry_entries.h"

// Removes the auto-start value; true when it was removed.  An absent value
// is a failure and is logged.
bool DeleteRegValue();

// Removes `subkey` below `root` with everything it holds, deepest keys
// first; true when it is gone.  With `onlyIfNoSubkeys` a key that still has
// subkeys is left as it is and the result is true.  A key that does not
// exist is a failure.  A subkey that cannot be removed ends the removal of
// its parent at once, and every enclosing level reports a failure.
bool DeleteRegKey(HKEY root, const char* subkey, bool onlyIfNoSubkeys);

// Remove the keys of the group RegistryGroup::kFileTypes /
// kDetectionPlugin of kClientRegistryEntries in order, stopping at the
// first that cannot be removed (the later ones are not tried); true when
// all were removed.
bool DeleteFileTypeKeys();
bool DeleteDetectionPluginKeys();

// Each entry of kClientRegistryEntries in its order: the auto-start value
// through DeleteRegValue, a key on its own through DeleteRegKey, and each
// group as the operation above; each step whatever the earlier ones gave.
void DeleteClientRegistryEntries();

// Whether every registration of the client is gone, as the registry answers
// after the removals above: the auto-start value and each key removed or
// never there, and kClientTopKeyPath removed or kept because it still holds
// another program's subkey.  What the removals returned does not tell that
// (a key that was never there fails them, and a group stops at its first
// failure).  An entry the registry will not answer for (no right to look)
// counts as left; each one left is logged with its key.
bool ClientRegistrationsGone();
