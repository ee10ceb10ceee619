// Puts back what a test changes in the prefix: registry keys and paths in
// the special folders that the uninstaller removes.
#pragma once

#include <string>
#include <vector>

#include "support/win/win.h"

namespace kivo_test {

// Saves the keys `paths` below `root` (32-bit view, with all they hold) and
// restores them when the object goes: a key that existed comes back as it
// was, and for one that did not, the first of its parents that did not
// exist either is removed with everything the test put there.
class ScopedRegistryState {
 public:
  ScopedRegistryState(HKEY root, const std::vector<std::wstring>& paths);
  ~ScopedRegistryState();
  ScopedRegistryState(const ScopedRegistryState&) = delete;
  ScopedRegistryState& operator=(const ScopedRegistryState&) = delete;

 private:
  struct Entry {
    std::wstring path;
    std::wstring backup;        // set when the key existed
    std::wstring created_root;  // set when it did not
  };
  HKEY root_;
  std::wstring backup_root_;
  std::vector<Entry> entries_;
};

// Moves whatever is at `path` aside and, when the object goes, removes what
// the test left there and moves the original back.
class ScopedPathAside {
 public:
  explicit ScopedPathAside(std::wstring path);
  ~ScopedPathAside();
  ScopedPathAside(const ScopedPathAside&) = delete;
  ScopedPathAside& operator=(const ScopedPathAside&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  std::wstring aside_;
  bool moved_ = false;
};

}  // namespace kivo_test
