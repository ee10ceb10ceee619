#include "uninstaller/removal/tree_removal.h"

#include <cstddef>
#include <deque>
#include <utility>

#include "support/fs/final_path.h"
#include "support/text/windows_path.h"
#include "support/win/grow_to_fit.h"
#include "support/win/unique_handle.h"
#include "uninstaller/removal/entry_handles.h"

namespace kivo {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Deleting needs nothing more; reading attributes is refused by no other
// opener's share mode, so that a file in use is still told apart from a link.
constexpr ACCESS_MASK kEntryAccess = DELETE | FILE_READ_ATTRIBUTES;
constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";

bool IsNotFound(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Only a path the system reports as not found counts as gone; any other
// answer (no rights to look, a name being deleted) may hide a target that
// is still there.
bool IsAbsent(const std::wstring& path) {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = ::GetLastError();
  return IsNotFound(error);
}

std::wstring FullPath(const std::wstring& path) {
  std::wstring full;
  const auto ask = [&](wchar_t* buffer, DWORD units) { return ::GetFullPathNameW(path.c_str(), units, buffer, nullptr); };
  if (ktl::GrowToFit(&full, ask, 0) != ktl::grow_result::kFilled) return {};
  // "C:\a\" names the folder "C:\a"; a drive's root keeps its backslash.
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

// The form that opens names of any length.
std::wstring LongForm(const std::wstring& full) {
  if (full.rfind(kLongPrefix, 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return kLongUncPrefix + full.substr(2);
  return kLongPrefix + full;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) { return folder + L"\\" + name; }

// The object's path on its volume ("\ProgramData\Kivo\..."), asked
// through the handle; empty, with the last error, when the system cannot
// say.
std::wstring VolumePathOf(HANDLE handle) {
  // A name of up to 32767 units after the record's length.
  constexpr DWORD kBytes = sizeof(DWORD) + 32768 * sizeof(wchar_t);
  std::vector<DWORD> buffer(kBytes / sizeof(DWORD));
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), kBytes)) return {};
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

enum class Place { kInItsFolder, kElsewhere, kUnknown };

// Whether the object at `item` lies in the folder at `folder` (of device
// path `folder_device_path`) under `name`; `*device_path` gets its own, or
// empty.  Wine follows a Unix symbolic link even when asked not to, and
// shows it no other way than in where the handle's object lies.
Place PlaceOf(HANDLE item, HANDLE folder, const std::wstring& folder_device_path, const std::wstring& name,
              std::wstring* device_path, DWORD* error) {
  *device_path = DevicePathOf(item);
  if (!device_path->empty() && !folder_device_path.empty()) {
    return SameWindowsPath(*device_path, Join(folder_device_path, name)) ? Place::kInItsFolder : Place::kElsewhere;
  }
  *error = ::GetLastError();
  // Wine tells no device path longer than MAX_PATH; the path on the volume
  // still shows where a link leads.
  if (device_path->empty() && *error != ERROR_MORE_DATA) return Place::kUnknown;
  const std::wstring volume_path = VolumePathOf(item);
  const std::wstring folder_volume_path = volume_path.empty() ? std::wstring() : VolumePathOf(folder);
  if (folder_volume_path.empty()) {
    *error = ::GetLastError();
    return Place::kUnknown;
  }
  return SameWindowsPath(volume_path, Join(folder_volume_path, name)) ? Place::kInItsFolder : Place::kElsewhere;
}

// A folder being emptied: its entries as listed when it was entered.
struct Folder {
  ktl::unique_hfile item;     // opened for deletion
  ktl::unique_hfile listing;  // opened for listing, the root of its entries' opens
  DWORD attributes;
  std::wstring device_path;  // where the system places it
  std::wstring path;         // as the log names it
  std::vector<ListedEntry> entries;
  size_t next = 0;
  bool emptied = true;  // every entry so far gone
};

class Removal {
 public:
  TreeRemoval Run(const std::wstring& path);

 private:
  enum class Visit { kGone, kLeft, kEntered };

  Visit VisitEntry(HANDLE folder, const std::wstring& folder_device_path, const ListedEntry& entry,
                   const std::wstring& path);
  Visit Enter(ktl::unique_hfile item, DWORD attributes, std::wstring device_path, const std::wstring& path);
  void EmptyFolders();
  void LeaveFolder();
  Visit Link(const std::wstring& path);
  Visit Kept(const std::wstring& path, DWORD error, bool unlisted = false);

  // A deque, so that entering a folder moves none of those entered.
  std::deque<Folder> folders_;
  HandleDeleter deleter_;
  TreeRemoval result_;
};

TreeRemoval Removal::Run(const std::wstring& path) {
  const std::wstring full = FullPath(path);
  if (full.empty()) {
    const DWORD error = ::GetLastError();
    Kept(path, error);
    return std::move(result_);
  }
  const size_t separator = full.find_last_of(L'\\');
  // A drive's root, or a name with no folder, is nobody's to remove.
  if (separator == std::wstring::npos || separator + 1 == full.size()) return std::move(result_);
  const std::wstring folder_path = separator == 2 && full[1] == L':' ? full.substr(0, 3) : full.substr(0, separator);
  const ktl::unique_hfile folder(::CreateFileW(LongForm(folder_path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) {
    const DWORD error = ::GetLastError();
    if (!IsNotFound(error)) Kept(full, error);
  } else if (const std::wstring folder_device_path = DevicePathOf(folder.get()); folder_device_path.empty()) {
    const DWORD error = ::GetLastError();
    Kept(full, error);
  } else {
    // The target's kind is not known before it is opened.
    VisitEntry(folder.get(), folder_device_path, {full.substr(separator + 1), {}}, full);
    EmptyFolders();
  }
  result_.gone = result_.links.empty() && result_.kept.empty() && IsAbsent(full);
  return std::move(result_);
}

Removal::Visit Removal::VisitEntry(HANDLE folder, const std::wstring& folder_device_path, const ListedEntry& entry,
                                   const std::wstring& path) {
  if (IsNameSurrogate(entry.kind.attributes, entry.kind.reparse_tag)) return Link(path);
  DWORD error = ERROR_SUCCESS;
  ktl::unique_hfile item = OpenBelow(folder, entry.name, kEntryAccess, false, &error);
  if (!item) return IsNotFound(error) ? Visit::kGone : Kept(path, error);
  // What it is now decides, not what the listing said.
  EntryKind kind;
  if (!QueryKind(item.get(), &kind, &error)) return Kept(path, error);
  if (IsNameSurrogate(kind.attributes, kind.reparse_tag)) return Link(path);
  std::wstring device_path;
  switch (PlaceOf(item.get(), folder, folder_device_path, entry.name, &device_path, &error)) {
    case Place::kInItsFolder:
      break;
    case Place::kElsewhere:
      return Link(path);
    case Place::kUnknown:
      return Kept(path, error);
  }
  if (kind.attributes & FILE_ATTRIBUTE_DIRECTORY) return Enter(std::move(item), kind.attributes, device_path, path);
  error = deleter_.MarkForDeletion(item.get(), kind.attributes);
  return error == ERROR_SUCCESS ? Visit::kGone : Kept(path, error);
}

Removal::Visit Removal::Enter(ktl::unique_hfile item, DWORD attributes, std::wstring device_path,
                              const std::wstring& path) {
  DWORD error = ERROR_SUCCESS;
  ktl::unique_hfile listing = OpenBelow(item.get(), std::wstring(), FILE_LIST_DIRECTORY, true, &error);
  if (!listing) return Kept(path, error, true);
  std::vector<ListedEntry> entries;
  if (!ListFolder(listing.get(), &entries, &error)) return Kept(path, error, true);
  folders_.push_back({std::move(item), std::move(listing), attributes, std::move(device_path), path,
                      std::move(entries)});
  return Visit::kEntered;
}

// Depth first, each folder after all it holds, with a stack of its own
// rather than the thread's, which a deep tree would exhaust.
void Removal::EmptyFolders() {
  while (!folders_.empty()) {
    Folder& folder = folders_.back();
    if (folder.next == folder.entries.size()) {
      LeaveFolder();
      continue;
    }
    const ListedEntry& entry = folder.entries[folder.next++];
    if (VisitEntry(folder.listing.get(), folder.device_path, entry, Join(folder.path, entry.name)) == Visit::kLeft) {
      folder.emptied = false;
    }
  }
}

// A folder that holds nothing of its own any more goes; one that still
// holds something stays, for that reason.
void Removal::LeaveFolder() {
  Folder folder = std::move(folders_.back());
  folders_.pop_back();
  bool gone = false;
  if (folder.emptied) {
    folder.listing.reset();
    const DWORD error = deleter_.MarkForDeletion(folder.item.get(), folder.attributes);
    gone = error == ERROR_SUCCESS;
    if (!gone) Kept(folder.path, error);
  }
  if (!gone && !folders_.empty()) folders_.back().emptied = false;
}

Removal::Visit Removal::Link(const std::wstring& path) {
  result_.links.push_back(path);
  return Visit::kLeft;
}

Removal::Visit Removal::Kept(const std::wstring& path, DWORD error, bool unlisted) {
  if (result_.kept.empty()) {
    result_.kept = path;
    result_.kept_error = error;
    result_.kept_unlisted = unlisted;
  }
  return Visit::kLeft;
}

}  // namespace

TreeRemoval RemoveTree(const std::wstring& path) { return Removal().Run(path); }

}  // namespace kivo
