#include "uninstaller/registry_cleanup.h"

#include "support/log.h"
#include "support/unique_handle.h"

namespace {

// A key name has at most 255 characters; a longer one ends the enumeration
// with ERROR_MORE_DATA and so counts as a subkey that cannot be removed.
constexpr DWORD kSubkeyNameSize = 256;

ktl::unique_hkey OpenKeyForRemoval(HKEY root, const char* subkey) {
  // An empty name would open root itself and take all of it.
  if (subkey == nullptr || subkey[0] == '\0') return nullptr;
  return ktl::OpenKey(root, subkey, KEY_ALL_ACCESS);
}

// True when every subkey of `key` is gone.  Each removal moves the next
// subkey to index 0, so the index never grows; a subkey that could not be
// removed would come back there, so the first failure ends the loop.
bool DeleteAllSubkeys(HKEY key) {
  char name[kSubkeyNameSize];
  for (;;) {
    const LONG rc = ::RegEnumKeyA(key, 0, name, kSubkeyNameSize);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return false;
    if (!DeleteRegKey(key, name, false)) return false;
  }
}

template <size_t N>
bool DeleteKeysInOrder(const char* const (&paths)[N]) {
  for (const char* path : paths) {
    if (!DeleteRegKey(HKEY_CURRENT_USER, path, false)) return false;
  }
  return true;
}

}  // namespace

bool DeleteRegValue() {
  const ktl::unique_hkey key = OpenKeyForRemoval(HKEY_CURRENT_USER, kivo::kRunKeyPath);
  if (!key) {
    LogPrintf("DeleteRegValue open key failed");
    return false;
  }
  if (::RegDeleteValueA(key.get(), kivo::kAutoStartValue) != ERROR_SUCCESS) {
    LogPrintf("DeleteRegValue del value failed");
    return false;
  }
  return true;
}

bool DeleteRegKey(HKEY root, const char* subkey, bool onlyIfNoSubkeys) {
  ktl::unique_hkey key = OpenKeyForRemoval(root, subkey);
  if (!key) {
    LogPrintf("DeleteRegKey open key failed");
    return false;
  }
  if (onlyIfNoSubkeys) {
    DWORD subkeys = 0;
    const LONG rc = ::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      key.reset();
      LogPrintf("DeleteRegKey query key failed");
      return false;
    }
    if (subkeys > 0) return true;
  }
  const bool emptied = DeleteAllSubkeys(key.get());
  // The key is removed by name below root, as the caller gave it, and only
  // after this handle is closed.
  key.reset();
  if (emptied && ::RegDeleteKeyA(root, subkey) == ERROR_SUCCESS) return true;
  LogPrintf("DeleteRegKey del key failed");
  return false;
}

bool DeleteFileTypeKeys() { return DeleteKeysInOrder(kivo::kFileTypeKeyPaths); }

bool DeleteDetectionPluginKeys() { return DeleteKeysInOrder(kivo::kDetectionPluginKeyPaths); }
