#include "uninstaller/relocation/copy_path.h"

#include "support/text/text.h"
#include "support/text/windows_path.h"

namespace kivo {
namespace {

template <typename Path>
Path WithoutTrailingBackslashes(Path path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

std::wstring CopyFolderPath(const std::wstring& temp_dir, uint64_t random) {
  return WithoutTrailingBackslashes(temp_dir) + L"\\" + Utf8ToUtf16(CopyFolderName(random));
}

std::string CopyFolderPath(const std::string& temp_dir, uint64_t random) {
  return WithoutTrailingBackslashes(temp_dir) + "\\" + CopyFolderName(random);
}

std::wstring CopyPathIn(const std::wstring& folder) { return folder + L"\\" + Utf8ToUtf16(kCopyFileName); }

bool IsTemporaryCopy(const std::string& path, const std::string& temp_dir) {
  const size_t file_start = path.find_last_of('\\');
  if (file_start == std::string::npos || file_start == 0) return false;
  const size_t folder_start = path.find_last_of('\\', file_start - 1);
  if (folder_start == std::string::npos) return false;
  const std::string folder_name = path.substr(folder_start + 1, file_start - folder_start - 1);
  return SameWindowsPath(path.substr(file_start + 1), kCopyFileName) && HasCopyFolderDigits(folder_name) &&
         SameWindowsPath(folder_name.substr(0, kCopyFolderPrefixSize), kCopyFolderPrefix) &&
         SameWindowsPath(path.substr(0, folder_start), WithoutTrailingBackslashes(temp_dir));
}

}  // namespace kivo
