// The registry of the prefix, in the view the 32-bit programs see: keys and
// values made, read, saved and put back, and the two pieces of prefix-wide
// state that the programs change: the client's settings key and the list of
// deletions at the next restart.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/win/win.h"

namespace kivo_test {

bool SetRegString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value,
                  DWORD type = REG_SZ);
bool SetRegDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
bool CreateRegKey(HKEY root, const std::wstring& key);
bool RegKeyExists(HKEY root, const std::wstring& key);
bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name);
// The first key along `path` that does not exist, such as "Software\Kivo"
// for "Software\Kivo\Client" when neither exists; empty when all do.
std::wstring FirstMissingKey(HKEY root, const std::wstring& path);
// Removes a key tree; a missing key counts as removed.
bool DeleteRegTree(HKEY root, const std::wstring& key);
void RemoveRegValue(HKEY root, const std::wstring& key, const std::wstring& name);
// Replaces the access list of an existing key with one that grants
// everyone `access` and nothing more, inherited from nowhere.
bool SetRegKeyAccess(HKEY root, const std::wstring& path, DWORD access);

// A value as it was, to be put back later.
struct SavedRegValue {
  bool present = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
SavedRegValue ReadRegValue(HKEY root, const std::wstring& key, const std::wstring& name);
// Puts the value back as saved: an absent one is removed.
void RestoreRegValue(HKEY root, const std::wstring& key, const std::wstring& name, const SavedRegValue& saved);

// The client's settings key, Software\Kivo\Client, removed from both hives
// when made and when gone; Software\Kivo is removed as well where it did
// not exist before.
class ScopedClientKey {
 public:
  ScopedClientKey();
  ~ScopedClientKey();
  ScopedClientKey(const ScopedClientKey&) = delete;
  ScopedClientKey& operator=(const ScopedClientKey&) = delete;

 private:
  bool machine_parent_existed_;
  bool user_parent_existed_;
};

// The session manager's list of renames and deletions at the next restart,
// PendingFileRenameOperations, as (source, target) pairs; an empty target
// asks for a deletion.
std::vector<std::pair<std::wstring, std::wstring>> PendingFileRenames();
// Whether the list asks for `path` to be deleted at the next restart.
bool ScheduledForDeletion(const std::wstring& path);
// Whether it asks for `first` to be deleted and, after that, `then` (a file
// before the folder that holds it).
bool ScheduledForDeletionInOrder(const std::wstring& first, const std::wstring& then);

// The uninstaller schedules the deletion of its own file for the whole
// prefix: the list is saved when the object is made and put back as it was
// by Restore() or, at the latest, when the object goes.
class ScopedPendingRenames {
 public:
  ScopedPendingRenames();
  ~ScopedPendingRenames();
  ScopedPendingRenames(const ScopedPendingRenames&) = delete;
  ScopedPendingRenames& operator=(const ScopedPendingRenames&) = delete;
  void Restore() const;

 private:
  SavedRegValue saved_;
};

}  // namespace kivo_test
