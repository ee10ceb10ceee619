#include "common/files.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <shlobj.h>

namespace kivo_test {

ScopedTempDir::ScopedTempDir(const std::wstring& tag) {
  // Cyrillic and CJK in every scratch path, so non-ASCII paths are the norm.
  path_ = TempFolder() + ScratchName(tag + L"_\x0442\x0435\x0441\x0442_\x6D4B");
  // Leftovers under the same name go first, or the new folder would not start empty.
  RemoveTree(path_);
  ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScopedTempDir::~ScopedTempDir() { RemoveTree(path_); }

std::string ScopedTempDir::utf8() const { return Utf16ToUtf8(path_); }

bool PathExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void ForEachEntry(const std::wstring& folder, const std::wstring& pattern,
                  const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
  WIN32_FIND_DATAW data;
  const ktl::unique_hfind find{::FindFirstFileW((folder + L"\\" + pattern).c_str(), &data)};
  if (!find) return;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") visit(data);
  } while (::FindNextFileW(find.get(), &data) != FALSE);
}

void WalkTree(const std::wstring& root,
              const std::function<bool(const std::wstring& relative, const WIN32_FIND_DATAW&)>& visit) {
  std::vector<std::wstring> folders{L""};
  while (!folders.empty()) {
    const std::wstring relative = std::move(folders.back());
    folders.pop_back();
    std::vector<std::wstring> entered;
    ForEachEntry(root + relative, L"*", [&](const WIN32_FIND_DATAW& entry) {
      const std::wstring child = relative + L"\\" + entry.cFileName;
      if (visit(child, entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) entered.push_back(child);
    });
    folders.insert(folders.end(), entered.rbegin(), entered.rend());
  }
}

bool RemoveTree(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(path.c_str()) != FALSE;
  ForEachEntry(path, L"*", [&](const WIN32_FIND_DATAW& entry) { RemoveTree(path + L"\\" + entry.cFileName); });
  return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

bool MakeDirs(const std::wstring& path) {
  if (IsDirectory(path)) return true;
  const size_t slash = path.find_last_of(L'\\');
  // Stops at the drive: `C:\a\b` has its last slash at 4 and recurses into `C:\a`, whose slash at
  // 2 ends the recursion.
  if (slash != std::wstring::npos && slash > 2) MakeDirs(path.substr(0, slash));
  return ::CreateDirectoryW(path.c_str(), nullptr) || IsDirectory(path);
}

std::string ReadFileBytes(const std::wstring& path) {
  std::string out;
  const ktl::unique_file file{_wfopen(path.c_str(), L"rb")};
  if (!file) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) out.append(buffer, n);
  return out;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  ktl::unique_file file{_wfopen(path.c_str(), L"wb")};
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // Closing flushes the buffered bytes, so a write error may show only here. Releasing first keeps
  // the wrapper from closing the file again.
  return std::fclose(file.release()) == 0 && written;
}

std::map<std::wstring, std::string> TreeContents(const std::wstring& root) {
  std::map<std::wstring, std::string> contents;
  WalkTree(root, [&](const std::wstring& relative, const WIN32_FIND_DATAW& entry) {
    const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    contents[folder ? relative + L"\\" : relative] = folder ? std::string() : ReadFileBytes(root + relative);
    return folder;
  });
  return contents;
}

std::shared_ptr<void> HoldOpenWithoutSharing(const std::wstring& path) {
  // Backup semantics let the same call open a folder.
  ktl::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return nullptr;
  // Shared, and of no named type, as the other things the tests hold are.
  return std::make_shared<ktl::unique_hfile>(std::move(file));
}

std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring MissingDrive() {
  for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
    const std::wstring drive = std::wstring(1, letter) + L":";
    // The query takes the root with its backslash, `Q:\`, while the caller gets `Q:`.
    if (::GetDriveTypeW((drive + L"\\").c_str()) == DRIVE_NO_ROOT_DIR) return drive;
  }
  return L"";
}

}  // namespace kivo_test
