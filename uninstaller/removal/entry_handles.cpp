#include "uninstaller/removal/entry_handles.h"

#include <cstddef>

#include "uninstaller/removal/listing_records.h"

#include <winternl.h>

namespace kivo {
namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Synchronous, so that listings and queries through the handle simply
// wait; the reparse point at the name itself is opened, not followed.
constexpr ULONG kOpenOptions = FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
// A name longer than a UNICODE_STRING can carry.
constexpr size_t kLongestName = 0x7FFF;
constexpr size_t kListingBytes = 64 * 1024;
// The listing's records are walked from their bytes at these places.
static_assert(offsetof(FILE_FULL_DIR_INFO, FileAttributes) == kListingAttributesField &&
                  offsetof(FILE_FULL_DIR_INFO, FileNameLength) == kListingNameLengthField &&
                  offsetof(FILE_FULL_DIR_INFO, EaSize) == kListingEaSizeField &&
                  offsetof(FILE_FULL_DIR_INFO, FileName) == kListingNameField,
              "the listing's records as listing_records reads them");

// FileDispositionInfoEx and its flags, as Windows 10's headers give them;
// the programs are built for Windows 7, whose headers do not.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x00000001;
constexpr DWORD kDispositionPosixSemantics = 0x00000002;
constexpr DWORD kDispositionIgnoreReadOnly = 0x00000010;
struct DispositionInfoEx {
  DWORD Flags;
};

// What FileBasicInfo may set of a file's attributes.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// How a system without POSIX semantics (or without the flag to ignore
// read-only) answers FileDispositionInfoEx.
bool MeansUnsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO info = {};  // times of 0 are left as they are
  // Attributes of 0 would be left as they are, too.
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != FALSE;
}

// Read-only taken off through a handle of its own that may write
// attributes, and put back unless the deletion goes ahead.
class ReadOnlyLifted {
 public:
  ReadOnlyLifted(HANDLE handle, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    DWORD error = ERROR_SUCCESS;
    writer_ = OpenBelow(handle, std::wstring(), FILE_WRITE_ATTRIBUTES, false, &error);
    const DWORD settable = attributes & kSettableAttributes;
    if (writer_ && SetAttributes(writer_.get(), settable & ~FILE_ATTRIBUTE_READONLY)) restore_ = settable;
  }
  ~ReadOnlyLifted() {
    const ktl::last_error_keeper keep;
    if (restore_ != 0 && !deleted_) SetAttributes(writer_.get(), restore_);
  }
  ReadOnlyLifted(const ReadOnlyLifted&) = delete;
  ReadOnlyLifted& operator=(const ReadOnlyLifted&) = delete;
  void Deleted() { deleted_ = true; }

 private:
  ktl::unique_hfile writer_;
  DWORD restore_ = 0;
  bool deleted_ = false;
};

DWORD MarkForDeletionOnClose(HANDLE handle, DWORD attributes) {
  ReadOnlyLifted lifted(handle, attributes);
  FILE_DISPOSITION_INFO info = {};
  info.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info)) {
    const DWORD error = ::GetLastError();
    return error;
  }
  lifted.Deleted();
  return ERROR_SUCCESS;
}

}  // namespace

bool IsNameSurrogate(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag);
}

ktl::unique_hfile OpenBelow(HANDLE folder, const std::wstring& name, ACCESS_MASK access, bool folder_only,
                            DWORD* error) {
  if (name.size() > kLongestName) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return ktl::unique_hfile();
  }
  UNICODE_STRING object_name;
  object_name.Buffer = const_cast<wchar_t*>(name.c_str());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io = {};
  ktl::unique_hfile opened;
  const NTSTATUS status =
      ::NtCreateFile(opened.put(), access | SYNCHRONIZE, &object, &io, nullptr, 0, kShareAll, FILE_OPEN,
                     kOpenOptions | (folder_only ? FILE_DIRECTORY_FILE : 0), nullptr, 0);
  if (status < 0) {
    // What a failed call leaves in the handle is no handle to close.
    static_cast<void>(opened.release());
    *error = ::RtlNtStatusToDosError(status);
    return ktl::unique_hfile();
  }
  return opened;
}

bool QueryKind(HANDLE handle, EntryKind* kind, DWORD* error) {
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    *error = ::GetLastError();
    return false;
  }
  kind->attributes = info.FileAttributes;
  kind->reparse_tag = info.ReparseTag;
  return true;
}

bool ListFolder(HANDLE folder, std::vector<ListedEntry>* entries, DWORD* error) {
  // The records hold 64-bit fields, so the buffer is aligned for them.
  std::vector<LONGLONG> buffer(kListingBytes / sizeof(LONGLONG));
  for (;;) {
    if (!::GetFileInformationByHandleEx(folder, FileFullDirectoryInfo, buffer.data(), kListingBytes)) {
      const DWORD failure = ::GetLastError();
      if (failure == ERROR_NO_MORE_FILES) return true;
      *error = failure;
      return false;
    }
    std::vector<ListingRecord> records;
    if (!ReadListingRecords(reinterpret_cast<const unsigned char*>(buffer.data()), kListingBytes, &records)) {
      *error = ERROR_INVALID_DATA;
      return false;
    }
    for (ListingRecord& record : records) {
      std::wstring name(record.name.begin(), record.name.end());
      if (name == L"." || name == L"..") continue;
      // A reparse point's record holds its tag where other records hold
      // the size of their extended attributes.
      const bool reparse = (record.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entries->push_back({std::move(name), {record.attributes, reparse ? record.ea_size : 0}});
    }
  }
}

DWORD HandleDeleter::MarkForDeletion(HANDLE handle, DWORD attributes) {
  if (posix_semantics_) {
    DispositionInfoEx info = {kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly};
    if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &info, sizeof info)) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    if (!MeansUnsupported(error)) return error;
    // One volume holds the whole tree, since no link is followed: it
    // answers the same for every entry.
    posix_semantics_ = false;
  }
  return MarkForDeletionOnClose(handle, attributes);
}

}  // namespace kivo
