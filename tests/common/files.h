// Files and folders of the prefix: scratch folders that clean up after
// themselves, whole trees made and removed, whole files read and written.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/win/win.h"

namespace kivo_test {

// A fresh folder below the temporary folder, with a non-ASCII name, removed
// with everything in it when the object goes.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::wstring& tag = L"t");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::string utf8() const;

 private:
  std::wstring path_;
};

// Removes a file or a folder with all it holds; true when nothing is left.
bool RemoveTree(const std::wstring& path);
bool PathExists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
// Makes the folder and every missing parent; true when it exists.
bool MakeDirs(const std::wstring& path);
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

// The one walk of folders for tests.  Calls `visit` for each entry of
// `folder` whose name matches `pattern` ("*" for all), "." and ".." left
// out, in the order the file system lists them.
void ForEachEntry(const std::wstring& folder, const std::wstring& pattern,
                  const std::function<void(const WIN32_FIND_DATAW&)>& visit);
// Calls `visit` for every entry below `root`, with its path relative to
// `root` (\a\b), a folder before what it holds; a folder is entered when
// `visit` says so.  Each folder's listing is closed before its subfolders
// are walked, so a deep tree holds one listing at a time.
void WalkTree(const std::wstring& root,
              const std::function<bool(const std::wstring& relative, const WIN32_FIND_DATAW&)>& visit);

// Every file and folder below `root` by its path relative to it, a folder's
// with a trailing backslash, and each file's bytes: two calls compare equal
// when nothing in the tree changed.  For trees that hold no link.
std::map<std::wstring, std::string> TreeContents(const std::wstring& root);

// Opens an existing file or folder without sharing it, so that no one can
// delete or change it while the result lives (a file in use, as a running
// program holds it); empty when it cannot.
std::shared_ptr<void> HoldOpenWithoutSharing(const std::wstring& path);

// A special folder's path as a 32-bit program sees it, made when missing.
std::wstring SpecialFolder(int csidl);
// A drive letter that no drive of the prefix uses, as "Q:"; empty if all do.
std::wstring MissingDrive();

}  // namespace kivo_test
