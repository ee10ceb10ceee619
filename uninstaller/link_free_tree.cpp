#include "uninstaller/link_free_tree.h"

#include <cstddef>

#include "support/final_path.h"
#include "support/unique_handle.h"
#include "support/win.h"
#include "support/windows_path.h"

namespace kivo {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Reading attributes is refused by no other opener's share mode, so a file
// in use is still looked at.  A folder must also be listed.
constexpr DWORD kFileAccess = FILE_READ_ATTRIBUTES;
constexpr DWORD kFolderAccess = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";
constexpr size_t kListingBytes = 64 * 1024;

// One name as the look meets it.
struct Name {
  std::wstring path;      // full, as the caller's path is, for the shell
  std::wstring expected;  // where the system places it when it is no link
  DWORD attributes;       // as its folder's listing, or for the target the system, gives them
};

struct Entry {
  std::wstring name;
  DWORD attributes;
};

bool IsNotFound(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  // "C:\a\" names the folder "C:\a"; a drive's root keeps its backslash.
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

// The form that opens names of any length below a target.
std::wstring LongForm(const std::wstring& full) {
  if (full.rfind(kLongPrefix, 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return kLongUncPrefix + full.substr(2);
  return kLongPrefix + full;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

ktl::unique_hfile OpenOwnName(const std::wstring& path, DWORD access) {
  return OpenNameItself(path, access, kShareAll);
}

// The entries of the open folder, "." and ".." aside, listed through its
// handle so that the names are those of this very folder.  False when the
// listing fails.
bool ListFolder(HANDLE folder, std::vector<Entry>& entries) {
  // The records hold 64-bit fields, so the buffer is aligned for them.
  std::vector<LONGLONG> buffer(kListingBytes / sizeof(LONGLONG));
  for (;;) {
    if (!::GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(), kListingBytes)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_NO_MORE_FILES;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (size_t offset = 0;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
      std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.push_back({std::move(name), record->FileAttributes});
      if (record->NextEntryOffset == 0) break;
      offset += record->NextEntryOffset;
    }
  }
}

// Where the target is, if anywhere.
enum class Found { kNothing, kUnseen, kName };

// The target's folder: what precedes its last backslash, with the
// backslash of a drive's root.
std::wstring FolderOf(const std::wstring& full, size_t separator) {
  return separator == 2 && full[1] == L':' ? full.substr(0, 3) : full.substr(0, separator);
}

// The target made full, where the system places it when it is no link (in
// its folder, wherever that lies, under its own name) and its attributes.
Found LocateTarget(const std::wstring& path, Name& target) {
  target.path = FullPath(path);
  if (target.path.empty()) {
    target.path = path;
    return Found::kUnseen;
  }
  target.expected = LongForm(target.path);
  const size_t separator = target.path.find_last_of(L'\\');
  if (separator != std::wstring::npos && separator + 1 < target.path.size()) {
    const ktl::unique_hfile folder = OpenOwnName(LongForm(FolderOf(target.path, separator)), kFileAccess);
    const DWORD error = ::GetLastError();
    if (!folder) return IsNotFound(error) ? Found::kNothing : Found::kUnseen;
    const std::wstring folder_final = FinalPathOf(folder.get());
    if (folder_final.empty()) return Found::kUnseen;
    target.expected = Join(folder_final, target.path.substr(separator + 1));
  }
  target.attributes = ::GetFileAttributesW(LongForm(target.path).c_str());
  const DWORD error = ::GetLastError();
  if (target.attributes != INVALID_FILE_ATTRIBUTES) return Found::kName;
  return IsNotFound(error) ? Found::kNothing : Found::kUnseen;
}

class Look {
 public:
  void Target(const Name& target) {
    if (LinkFree(target)) parts_.whole.push_back(target.path);
  }
  void Unseen(const std::wstring& path) { parts_.unseen.push_back(path); }
  LinkFreeParts Parts() { return std::move(parts_); }

 private:
  // Whether the tree at `name` holds no link.  A folder that holds one
  // hands its link-free entries to the parts one by one.
  bool LinkFree(const Name& name) {
    if (name.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Keep(parts_.links, name);
    const bool folder = (name.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const ktl::unique_hfile handle = OpenOwnName(name.expected, folder ? kFolderAccess : kFileAccess);
    if (!handle) return Keep(parts_.unseen, name);
    const std::wstring final_path = FinalPathOf(handle.get());
    if (final_path.empty()) return Keep(parts_.unseen, name);
    if (!SameWindowsPath(final_path, name.expected)) return Keep(parts_.links, name);
    return !folder || FolderLinkFree(name, handle.get());
  }

  bool FolderLinkFree(const Name& folder, HANDLE handle) {
    std::vector<Entry> entries;
    if (!ListFolder(handle, entries)) return Keep(parts_.unseen, folder);
    std::vector<std::wstring> link_free;
    bool all_link_free = true;
    for (const Entry& entry : entries) {
      const Name child{Join(folder.path, entry.name), Join(folder.expected, entry.name), entry.attributes};
      if (LinkFree(child)) {
        link_free.push_back(child.path);
      } else {
        all_link_free = false;
      }
    }
    if (!all_link_free) parts_.whole.insert(parts_.whole.end(), link_free.begin(), link_free.end());
    return all_link_free;
  }

  static bool Keep(std::vector<std::wstring>& list, const Name& name) {
    list.push_back(name.path);
    return false;
  }

  LinkFreeParts parts_;
};

}  // namespace

LinkFreeParts FindLinkFreeParts(const std::wstring& path) {
  Look look;
  Name target{};
  switch (LocateTarget(path, target)) {
    case Found::kNothing:
      break;
    case Found::kUnseen:
      look.Unseen(target.path);
      break;
    case Found::kName:
      look.Target(target);
      break;
  }
  return look.Parts();
}

}  // namespace kivo
