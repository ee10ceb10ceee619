#include "common/installation_items.h"

#include "common/files.h"
#include "common/paths.h"
#include "common/registry.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"

namespace kivo_test {
namespace {

std::wstring RootName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? L"HKLM\\" : L"HKCU\\"; }

std::string Failure(const char* call, const std::wstring& subject, DWORD error) {
  return std::string(call) + " " + Utf16ToUtf8(subject) + ": error " + std::to_string(error);
}

std::wstring ParentOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// The first folder along `path` that does not exist, or empty.
std::wstring FirstMissingPath(const std::wstring& path) {
  for (size_t slash = path.find(L'\\'); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1)) {
    const std::wstring prefix = path.substr(0, slash);
    // The size test skips the bare drive. With only `C:\a` there, `C:\a\b\c.txt` tries `C:\a`,
    // then returns `C:\a\b`.
    if (prefix.size() > 2 && !PathExists(prefix)) return prefix;
  }
  return PathExists(path) ? L"" : path;
}

LONG SetValue(HKEY key, const RegistryItem& item) {
  if (item.raw) {
    // Raw bytes go in with their exact length and no terminator added, so a test can store data
    // that is not well-formed text.
    return ::RegSetValueExW(key, item.name.c_str(), 0, item.type, reinterpret_cast<const BYTE*>(item.bytes.data()),
                            static_cast<DWORD>(item.bytes.size()));
  }
  // The size is in bytes and counts the terminator: "abc" is stored as 8 bytes.
  return ::RegSetValueExW(key, item.name.c_str(), 0, item.type, reinterpret_cast<const BYTE*>(item.text.c_str()),
                          static_cast<DWORD>((item.text.size() + 1) * sizeof(wchar_t)));
}

// An existing folder counts as made.
std::string MakeFolder(const std::wstring& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return "";
  // Fetched before IsDirectory, whose own system call could replace the error code.
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS && IsDirectory(path)) return "";
  return Failure("CreateDirectoryW", path, error);
}

std::string CopyTo(const std::wstring& from, const std::wstring& path) {
  // FALSE lets the copy replace a file that is already there.
  if (::CopyFileW(from.c_str(), path.c_str(), FALSE)) return "";
  const DWORD error = ::GetLastError();
  return Failure("CopyFileW", from + L" to " + path, error);
}

// WriteFileBytes says only whether it worked; a seeding failure names the
// call and its error code.
std::string WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return Failure("CreateFileW", path, error);
  }
  const ktl::unique_hfile file(handle);
  DWORD written = 0;
  if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    const DWORD error = ::GetLastError();
    return Failure("WriteFile", path, error);
  }
  return "";
}

}  // namespace

RegistryItem KeyItem(HKEY root, const std::wstring& key, Fate fate) {
  RegistryItem item;
  item.root = root;
  item.key = key;
  item.fate = fate;
  return item;
}

RegistryItem TextValue(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text,
                       Fate fate) {
  RegistryItem item = KeyItem(root, key, fate);
  item.is_value = true;
  item.name = name;
  item.text = text;
  return item;
}

bool Exists(const RegistryItem& item) {
  return item.is_value ? RegValueExists(item.root, item.key, item.name) : RegKeyExists(item.root, item.key);
}

bool Exists(const FileItem& item) { return PathExists(item.path); }

SeededItems::~SeededItems() { Remove(); }

// Must run before the item is made, or nothing would be missing any more. A missing key is noted
// alone, since deleting it takes the value along; a value gets its own note only when its key
// already exists.
void SeededItems::NoteMissing(const RegistryItem& item) {
  const std::wstring missing = FirstMissingKey(item.root, item.key);
  if (!missing.empty()) {
    made_.push_back({item.root, missing, false, L""});
  } else if (item.is_value && !RegValueExists(item.root, item.key, item.name)) {
    made_.push_back({item.root, item.key, true, item.name});
  }
}

void SeededItems::NoteMissing(const FileItem& item) {
  const std::wstring missing = FirstMissingPath(item.path);
  // The null root marks the note as a path for Remove.
  if (!missing.empty()) made_.push_back({nullptr, missing, false, L""});
}

std::string SeededItems::SeedRegistry(const RegistryItem& item) {
  NoteMissing(item);
  ktl::unique_hkey key;
  const LONG created =
      ::RegCreateKeyExW(item.root, item.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (created != ERROR_SUCCESS) return Failure("RegCreateKeyExW", RootName(item.root) + item.key, created);
  if (!item.is_value) return "";
  const LONG set = SetValue(key.get(), item);
  if (set != ERROR_SUCCESS) return Failure("RegSetValueExW", RootName(item.root) + item.key + L"|" + item.name, set);
  return "";
}

std::string SeededItems::SeedFile(const FileItem& item) {
  NoteMissing(item);
  // The result is not checked: if the parent could not be made, the call that makes the item fails
  // and reports its error code.
  MakeDirs(ParentOf(item.path));
  // A folder item ignores copy_from and bytes, and copy_from wins over bytes.
  if (item.directory) return MakeFolder(item.path);
  if (!item.copy_from.empty()) return CopyTo(item.copy_from, item.path);
  return WriteBytes(item.path, item.bytes);
}

std::string SeededItems::Seed(const InstallationItems& items) {
  for (const RegistryItem& item : items.registry) {
    const std::string failure = SeedRegistry(item);
    if (!failure.empty()) return failure;
  }
  for (const FileItem& item : items.files) {
    const std::string failure = SeedFile(item);
    if (!failure.empty()) return failure;
  }
  // Once everything is in place: a read-only folder still takes its files.
  for (const FileItem& item : items.files) {
    // Zero means that the item keeps the attributes it was made with.
    if (item.attributes != 0 && !::SetFileAttributesW(item.path.c_str(), item.attributes)) {
      const DWORD error = ::GetLastError();
      return Failure("SetFileAttributesW", item.path, error);
    }
  }
  return "";
}

void SeededItems::Remove() {
  // Latest first, so that things made inside a noted key or folder go before it.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    if (!it->root) {
      // Copes with read-only items, whose attributes it resets, and with paths that an uninstall
      // has already removed.
      RemoveTree(it->path);
    } else if (it->is_value) {
      RemoveRegValue(it->root, it->path, it->value);
    } else {
      DeleteRegTree(it->root, it->path);
    }
  }
  // Without the notes a second call, such as the destructor's, does nothing.
  made_.clear();
}

}  // namespace kivo_test
