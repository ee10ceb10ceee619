#include "uninstaller/removal/registry_cleanup.h"

#include <algorithm>
#include <cstddef>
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

using kivo::kClientRegistryEntries;
using kivo::RegistryEntry;
using kivo::RegistryGroup;

// DeleteRegValue knows no other value than the auto-start value.
constexpr bool OnlyValueIsTheAutoStartValue() {
  for (const RegistryEntry& entry : kClientRegistryEntries) {
    if (entry.value != nullptr && (entry.key_path != kivo::kRunKeyPath || entry.value != kivo::kAutoStartValue)) {
      return false;
    }
  }
  return true;
}
static_assert(OnlyValueIsTheAutoStartValue(), "the table's one value is the auto-start value");

bool DeleteEntry(const RegistryEntry& entry) {
  if (entry.value != nullptr) return DeleteRegValue();
  return DeleteRegKey(HKEY_CURRENT_USER, entry.key_path, entry.only_if_no_subkeys);
}

bool DeleteGroup(RegistryGroup group) {
  return std::all_of(std::begin(kClientRegistryEntries), std::end(kClientRegistryEntries),
                     [group](const RegistryEntry& entry) { return entry.group != group || DeleteEntry(entry); });
}

// A group is taken as a whole, where its first entry stands.
bool StartsItsGroup(size_t i) {
  return i == 0 || kClientRegistryEntries[i - 1].group != kClientRegistryEntries[i].group;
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

bool ValueGone(const RegistryEntry& entry) {
  const ktl::opened_key opened = ktl::OpenKey(HKEY_CURRENT_USER, entry.key_path, kLookAccess);
  if (Absent(opened.status)) return true;
  if (!opened) return ReportLeft(entry.key_path, entry.value, opened.status);
  const LONG query = ::RegQueryValueExA(opened.key.get(), entry.value, nullptr, nullptr, nullptr, nullptr);
  return Absent(query) || ReportLeft(entry.key_path, entry.value, query);
}

bool EntryGone(const RegistryEntry& entry) {
  if (entry.value != nullptr) return ValueGone(entry);
  return KeyGone(entry.key_path, entry.only_if_no_subkeys);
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

bool DeleteFileTypeKeys() { return DeleteGroup(RegistryGroup::kFileTypes); }

bool DeleteDetectionPluginKeys() { return DeleteGroup(RegistryGroup::kDetectionPlugin); }

void DeleteClientRegistryEntries() {
  for (size_t i = 0; i < std::size(kClientRegistryEntries); ++i) {
    const RegistryEntry& entry = kClientRegistryEntries[i];
    if (entry.group == RegistryGroup::kNone) {
      DeleteEntry(entry);
    } else if (StartsItsGroup(i)) {
      DeleteGroup(entry.group);
    }
  }
}

// Every entry is looked at, so that the log names each one left.
bool ClientRegistrationsGone() {
  bool gone = true;
  for (const RegistryEntry& entry : kClientRegistryEntries) gone = EntryGone(entry) && gone;
  return gone;
}
