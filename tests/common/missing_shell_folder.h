// A shell folder of the current user pointed at a folder that does not
// exist, so that the shell cannot locate it, while the object lives.
#pragma once

#include <string>
#include <vector>

#include "common/registry.h"

namespace kivo_test {

class ScopedMissingShellFolder {
 public:
  ScopedMissingShellFolder(const std::wstring& value_name, const std::wstring& missing_path);
  ~ScopedMissingShellFolder();
  ScopedMissingShellFolder(const ScopedMissingShellFolder&) = delete;
  ScopedMissingShellFolder& operator=(const ScopedMissingShellFolder&) = delete;

 private:
  std::wstring value_name_;
  std::vector<SavedRegValue> saved_;
};

}  // namespace kivo_test
