#include "uninstaller/removal/registry_cleanup.h"

#include <algorithm>
#include <iterator>

#include "support/log/log.h"
#include "support/win/unique_handle.h"

namespace {

// A key name has at most 255 characters; a longer one ends the enumeration
// with ERROR_MORE_DATA and so counts as a subkey that cannot be removed.
constexpr DWORD kSubkeyNameSize = 256;

ktl::unique_hkey OpenKeyForRemoval(HKEY root, const char* subkey) {
  // An empty name would open root itself and take all of it.
  if (subkey == nullptr || subkey[0] == '\0') return nullptr;
  return ktl::OpenKey(root, subkey, KEY_ALL_ACCESS).key;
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
  return std::all_of(std::begin(paths), std::end(paths),
                     [](const char* path) { return DeleteRegKey(HKEY_CURRENT_USER, path, false); });
}

// Looking needs no more than this; a key that may not even be looked at
// cannot be told gone.
constexpr REGSAM kLookAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// Only what the registry reports as not found is gone.
bool Absent(LONG rc) { return rc == ERROR_FILE_NOT_FOUND; }

// `rc` is what looking gave: ERROR_SUCCESS when the entry is there.  A
// value is named after its key.
bool ReportLeft(const char* path, const char* value, LONG rc) {
  const char* separator = value ? ": " : "";
  if (!value) value = "";
  if (rc == ERROR_SUCCESS) {
    LogPrintf("Registry entry left behind: HKCU\\%s%s%s", path, separator, value);
  } else {
    LogPrintf("Registry entry could not be looked at: HKCU\\%s%s%s (error %ld)", path, separator, value,
              static_cast<long>(rc));
  }
  return false;
}

// With `kept_with_subkeys`, a key that still holds a subkey counts as gone:
// it is left on purpose for what else is in it.
bool KeyGone(const char* path, bool kept_with_subkeys) {
  const ktl::opened_key opened = ktl::OpenKey(HKEY_CURRENT_USER, path, kLookAccess);
  if (Absent(opened.status)) return true;
  if (!opened) return ReportLeft(path, nullptr, opened.status);
  if (!kept_with_subkeys) return ReportLeft(path, nullptr, ERROR_SUCCESS);
  DWORD subkeys = 0;
  const LONG query = ::RegQueryInfoKeyA(opened.key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  if (query != ERROR_SUCCESS) return ReportLeft(path, nullptr, query);
  return subkeys > 0 || ReportLeft(path, nullptr, ERROR_SUCCESS);
}

bool AutoStartValueGone() {
  const ktl::opened_key opened = ktl::OpenKey(HKEY_CURRENT_USER, kivo::kRunKeyPath, kLookAccess);
  if (Absent(opened.status)) return true;
  if (!opened) return ReportLeft(kivo::kRunKeyPath, kivo::kAutoStartValue, opened.status);
  const LONG query = ::RegQueryValueExA(opened.key.get(), kivo::kAutoStartValue, nullptr, nullptr, nullptr, nullptr);
  return Absent(query) || ReportLeft(kivo::kRunKeyPath, kivo::kAutoStartValue, query);
}

template <size_t N>
bool KeysGone(const char* const (&paths)[N]) {
  bool gone = true;
  for (const char* path : paths) gone = KeyGone(path, false) && gone;
  return gone;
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

// Every entry is looked at, so that the log names each one left.
bool ClientRegistrationsGone() {
  bool gone = AutoStartValueGone();
  gone = KeysGone(kivo::kFileTypeKeyPaths) && gone;
  gone = KeyGone(kivo::kClientKeyPath, false) && gone;
  gone = KeyGone(kivo::kClientTopKeyPath, true) && gone;
  gone = KeyGone(kivo::kUninstallEntryKeyPath, false) && gone;
  return KeysGone(kivo::kDetectionPluginKeyPaths) && gone;
}
