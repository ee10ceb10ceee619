/*
 * Saves registry keys and paths on construction and puts them back on destruction. Keys are copied
 * under HKEY_CURRENT_USER, paths are renamed in place, and both names carry the process id so that
 * test processes running together do not collide. An entry has either a backup or a first missing
 * key, and that choice decides how it is undone.
 */
#include "scoped_state.h"

#include "common/files.h"
#include "common/registry.h"
#include "support/win/unique_handle.h"

namespace kivo_test {

namespace {

bool CopyTree(HKEY from_root, const std::wstring& from, HKEY to_root, const std::wstring& to) {
  ktl::unique_hkey source;
  if (::RegOpenKeyExW(from_root, from.c_str(), 0, KEY_READ, source.put()) != ERROR_SUCCESS) return false;
  ktl::unique_hkey target;
  const LONG created = ::RegCreateKeyExW(to_root, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         target.put(), nullptr);
  return created == ERROR_SUCCESS && ::RegCopyTreeW(source.get(), nullptr, target.get()) == ERROR_SUCCESS;
}

}  // namespace

ScopedRegistryState::ScopedRegistryState(HKEY root, const std::vector<std::wstring>& paths)
    : root_(root),
      backup_root_(L"Software\\KivoTestBackup_" + std::to_wstring(::GetCurrentProcessId())) {
  for (const std::wstring& path : paths) {
    Entry entry;
    entry.path = path;
    entry.created_root = FirstMissingKey(root, path);
    if (entry.created_root.empty()) {
      entry.backup = backup_root_ + L"\\" + std::to_wstring(entries_.size());
      CopyTree(root, path, HKEY_CURRENT_USER, entry.backup);
    }
    entries_.push_back(entry);
  }
}

ScopedRegistryState::~ScopedRegistryState() {
  // Undone last to first, so that where paths overlap, the entry saved first has the final say.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!it->backup.empty()) {
      // Copying only adds and overwrites, so values the test added would survive without this
      // deletion.
      DeleteRegTree(root_, it->path);
      CopyTree(HKEY_CURRENT_USER, it->backup, root_, it->path);
    } else {
      DeleteRegTree(root_, it->created_root);
    }
  }
  DeleteRegTree(HKEY_CURRENT_USER, backup_root_);
}

ScopedPathAside::ScopedPathAside(std::wstring path)
    : path_(std::move(path)),
      aside_(path_ + L".kivo-test-aside-" + std::to_wstring(::GetCurrentProcessId())) {
  if (PathExists(path_)) moved_ = ::MoveFileExW(path_.c_str(), aside_.c_str(), 0) != FALSE;
}

ScopedPathAside::~ScopedPathAside() {
  // Must come first, because MoveFileExW without flags does not replace an existing file.
  RemoveTree(path_);
  if (moved_) ::MoveFileExW(aside_.c_str(), path_.c_str(), 0);
}

}  // namespace kivo_test
