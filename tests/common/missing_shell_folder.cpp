/*
 * Overwrites one named value in both of the current user's shell folder keys and puts the earlier
 * state back on destruction.
 */
#include "common/missing_shell_folder.h"

namespace kivo_test {
namespace {

const wchar_t* const kShellFolderKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
};

}  // namespace

ScopedMissingShellFolder::ScopedMissingShellFolder(const std::wstring& value_name,
                                                   const std::wstring& missing_path)
    : value_name_(value_name) {
  for (const wchar_t* key : kShellFolderKeys) {
    // Read before the overwrite, in the order of kShellFolderKeys: the destructor pairs saved
    // values with keys by index.
    saved_.push_back(ReadRegValue(HKEY_CURRENT_USER, key, value_name_));
    SetRegString(HKEY_CURRENT_USER, key, value_name_, missing_path);
  }
}

ScopedMissingShellFolder::~ScopedMissingShellFolder() {
  for (size_t i = 0; i < saved_.size(); ++i) {
    RestoreRegValue(HKEY_CURRENT_USER, kShellFolderKeys[i], value_name_, saved_[i]);
  }
}

}  // namespace kivo_test
