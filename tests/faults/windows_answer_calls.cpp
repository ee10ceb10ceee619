// The answers: each calls the system (this DLL's own imports, which no
// hook reaches) and then changes what the rules change.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "faults/windows_answer_calls.h"
#include "faults/windows_answer_rules.h"
#include "support/win/unique_handle.h"

#include <winternl.h>

namespace kivo_faults {
namespace {

constexpr NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043);
// The mingw headers leave it out.
constexpr DWORD kErrorElevationRequired = 740;

// The folder each open search lists, for the names FindNextFileW gives;
// kept until the process ends.
SRWLOCK g_searches_lock = SRWLOCK_INIT;
std::vector<std::pair<HANDLE, std::wstring>>* g_searches = nullptr;

void RememberSearch(HANDLE search, const wchar_t* pattern) {
  std::wstring full = FullName(pattern);
  full.resize(full.find_last_of(L'\\') == std::wstring::npos ? 0 : full.find_last_of(L'\\'));
  ::AcquireSRWLockExclusive(&g_searches_lock);
  if (g_searches == nullptr) g_searches = new std::vector<std::pair<HANDLE, std::wstring>>();
  g_searches->emplace_back(search, std::move(full));
  ::ReleaseSRWLockExclusive(&g_searches_lock);
}

std::wstring SearchFolder(HANDLE search, bool forget) {
  std::wstring folder;
  ::AcquireSRWLockExclusive(&g_searches_lock);
  if (g_searches != nullptr) {
    for (auto it = g_searches->begin(); it != g_searches->end(); ++it) {
      if (it->first != search) continue;
      folder = it->second;
      if (forget) g_searches->erase(it);
      break;
    }
  }
  ::ReleaseSRWLockExclusive(&g_searches_lock);
  return folder;
}

void AnswerFound(const char* function, const std::wstring& folder, WIN32_FIND_DATAW* found) {
  const std::wstring path = JoinPath(folder, found->cFileName);
  const uint32_t* tag = TagFor(path);
  if (tag == nullptr) return;
  found->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  found->dwReserved0 = *tag;
  NoteAnswer(function, "tag", path);
}

HANDLE WINAPI AnswerFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  const HANDLE search = ::FindFirstFileW(pattern, found);
  if (search == INVALID_HANDLE_VALUE || !HasTagRules()) return search;
  const ktl::last_error_keeper keep;
  RememberSearch(search, pattern);
  AnswerFound("FindFirstFileW", SearchFolder(search, false), found);
  return search;
}

HANDLE WINAPI AnswerFindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID found, FINDEX_SEARCH_OPS op,
                                     LPVOID filter, DWORD flags) {
  const HANDLE search = ::FindFirstFileExW(pattern, level, found, op, filter, flags);
  if (search == INVALID_HANDLE_VALUE || !HasTagRules()) return search;
  const ktl::last_error_keeper keep;
  RememberSearch(search, pattern);
  AnswerFound("FindFirstFileExW", SearchFolder(search, false), static_cast<WIN32_FIND_DATAW*>(found));
  return search;
}

BOOL WINAPI AnswerFindNextFileW(HANDLE search, LPWIN32_FIND_DATAW found) {
  if (!::FindNextFileW(search, found)) return FALSE;
  if (!HasTagRules()) return TRUE;
  const ktl::last_error_keeper keep;
  AnswerFound("FindNextFileW", SearchFolder(search, false), found);
  return TRUE;
}

BOOL WINAPI AnswerFindClose(HANDLE search) {
  if (HasTagRules()) {
    const ktl::last_error_keeper keep;
    SearchFolder(search, true);
  }
  return ::FindClose(search);
}

// Adds the reparse attribute to `attributes` when a rule tags `path`.
void AnswerAttributes(const char* function, const std::wstring& path, DWORD* attributes) {
  if (TagFor(path) == nullptr) return;
  *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  NoteAnswer(function, "tag", path);
}

DWORD WINAPI AnswerGetFileAttributesW(LPCWSTR name) {
  DWORD attributes = ::GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES || !HasTagRules()) return attributes;
  const ktl::last_error_keeper keep;
  AnswerAttributes("GetFileAttributesW", FullName(name), &attributes);
  return attributes;
}

BOOL WINAPI AnswerGetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (!::GetFileAttributesExW(name, level, information)) return FALSE;
  if (level != GetFileExInfoStandard || !HasTagRules()) return TRUE;
  const ktl::last_error_keeper keep;
  AnswerAttributes("GetFileAttributesExW", FullName(name),
                   &static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information)->dwFileAttributes);
  return TRUE;
}

BOOL WINAPI AnswerGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  if (!::GetFileInformationByHandle(file, information)) return FALSE;
  if (!HasTagRules()) return TRUE;
  const ktl::last_error_keeper keep;
  AnswerAttributes("GetFileInformationByHandle", HandlePath(file), &information->dwFileAttributes);
  return TRUE;
}

// The records of a listing: FILE_ID_BOTH_DIR_INFO or FILE_FULL_DIR_INFO,
// whose attributes and EaSize lie alike.
template <typename Record>
void AnswerListing(HANDLE folder, void* buffer) {
  const std::wstring folder_path = HandlePath(folder);
  if (folder_path.empty()) return;
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (size_t offset = 0;;) {
    auto* record = reinterpret_cast<Record*>(bytes + offset);
    const std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
    if (name != L"." && name != L"..") {
      const std::wstring path = JoinPath(folder_path, name);
      const uint32_t* tag = TagFor(path);
      if (tag != nullptr) {
        record->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        record->EaSize = *tag;
        NoteAnswer("GetFileInformationByHandleEx", "tag", path);
      }
    }
    if (record->NextEntryOffset == 0) break;
    offset += record->NextEntryOffset;
  }
}

void AnswerHandleClass(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void* information) {
  switch (kind) {
    case FileBasicInfo:
      AnswerAttributes("GetFileInformationByHandleEx", HandlePath(file),
                       &static_cast<FILE_BASIC_INFO*>(information)->FileAttributes);
      break;
    case FileAttributeTagInfo: {
      const std::wstring path = HandlePath(file);
      const uint32_t* tag = TagFor(path);
      if (tag == nullptr) break;
      auto* answer = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(information);
      answer->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      answer->ReparseTag = *tag;
      NoteAnswer("GetFileInformationByHandleEx", "tag", path);
      break;
    }
    case FileIdBothDirectoryInfo:
    case FileIdBothDirectoryRestartInfo:
      AnswerListing<FILE_ID_BOTH_DIR_INFO>(file, information);
      break;
    case FileFullDirectoryInfo:
    case FileFullDirectoryRestartInfo:
      AnswerListing<FILE_FULL_DIR_INFO>(file, information);
      break;
    default:
      break;
  }
}

BOOL WINAPI AnswerGetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                               DWORD size) {
  if (!::GetFileInformationByHandleEx(file, kind, information, size)) return FALSE;
  if (!HasTagRules()) return TRUE;
  const ktl::last_error_keeper keep;
  AnswerHandleClass(file, kind, information);
  return TRUE;
}

DWORD WINAPI AnswerGetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD flags) {
  if (HasFinalPathRules()) {
    const std::wstring real = HandlePath(file);
    if (FinalPathFails(real)) {
      NoteAnswer("GetFinalPathNameByHandleW", "finalpath-fails", real);
      ::SetLastError(ERROR_INVALID_FUNCTION);
      return 0;
    }
  }
  return ::GetFinalPathNameByHandleW(file, path, size, flags);
}

HANDLE WINAPI AnswerCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE template_file) {
  if (HasSharingRules()) {
    const std::wstring path = FullName(name);
    if (TakeSharingViolation(path)) {
      NoteAnswer("CreateFileW", "share-violation", path);
      ::SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  return ::CreateFileW(name, access, share, security, disposition, flags, template_file);
}

std::wstring NtName(const OBJECT_ATTRIBUTES* object) {
  if (object == nullptr || object->ObjectName == nullptr || object->ObjectName->Buffer == nullptr) return {};
  const std::wstring name(object->ObjectName->Buffer, object->ObjectName->Length / sizeof(wchar_t));
  if (object->RootDirectory == nullptr) return ComparablePath(name);
  return JoinPath(HandlePath(object->RootDirectory), name);
}

NTSTATUS NTAPI AnswerNtCreateFile(PHANDLE file, ACCESS_MASK access, POBJECT_ATTRIBUTES object, PIO_STATUS_BLOCK status,
                                  PLARGE_INTEGER allocation, ULONG attributes, ULONG share, ULONG disposition,
                                  ULONG options, PVOID extended, ULONG extended_length) {
  if (HasSharingRules()) {
    const ktl::last_error_keeper keep;
    const std::wstring path = NtName(object);
    if (TakeSharingViolation(path)) {
      NoteAnswer("NtCreateFile", "share-violation", path);
      if (status != nullptr) status->Status = kStatusSharingViolation;
      return kStatusSharingViolation;
    }
  }
  return ::NtCreateFile(file, access, object, status, allocation, attributes, share, disposition, options, extended,
                        extended_length);
}

// The program a start names: its application name, or the command line's
// first word (in quotes, or up to the first blank).
std::wstring StartedProgram(LPCWSTR application, LPCWSTR command_line) {
  if (application != nullptr) return FullName(application);
  if (command_line == nullptr) return {};
  const std::wstring line = command_line;
  if (!line.empty() && line[0] == L'"') return FullName(line.substr(1, line.find(L'"', 1) - 1).c_str());
  return FullName(line.substr(0, line.find_first_of(L" \t")).c_str());
}

BOOL WINAPI AnswerCreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                                 LPSECURITY_ATTRIBUTES thread_security, BOOL inherit, DWORD flags, LPVOID environment,
                                 LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started) {
  if (HasElevationRules()) {
    const std::wstring program = StartedProgram(application, command_line);
    if (NeedsElevation(program)) {
      NoteAnswer("CreateProcessW", "elevation", program);
      ::SetLastError(kErrorElevationRequired);
      return FALSE;
    }
  }
  return ::CreateProcessW(application, command_line, process_security, thread_security, inherit, flags, environment,
                          folder, startup, started);
}

BOOL WINAPI AnswerGetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD size,
                                      PDWORD returned) {
  const PSID user = AnsweredTokenUser();
  if (kind != TokenUser || user == nullptr) return ::GetTokenInformation(token, kind, information, size, returned);
  const DWORD sid_size = ::GetLengthSid(user);
  const DWORD needed = sizeof(TOKEN_USER) + sid_size;
  if (!::GetTokenInformation(token, kind, information, size, returned)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_INSUFFICIENT_BUFFER && returned != nullptr && *returned < needed) *returned = needed;
    ::SetLastError(error);
    return FALSE;
  }
  if (size < needed) {
    if (returned != nullptr) *returned = needed;
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* answer = static_cast<TOKEN_USER*>(information);
  answer->User.Sid = static_cast<unsigned char*>(information) + sizeof(TOKEN_USER);
  answer->User.Attributes = 0;
  ::CopySid(sid_size, answer->User.Sid, user);
  if (returned != nullptr) *returned = needed;
  NoteAnswer("GetTokenInformation", "token-user", L"");
  return TRUE;
}

struct Answer {
  const char* name;
  const void* address;
};

const Answer kAnswers[] = {
    {"CreateFileW", reinterpret_cast<const void*>(&AnswerCreateFileW)},
    {"CreateProcessW", reinterpret_cast<const void*>(&AnswerCreateProcessW)},
    {"FindClose", reinterpret_cast<const void*>(&AnswerFindClose)},
    {"FindFirstFileExW", reinterpret_cast<const void*>(&AnswerFindFirstFileExW)},
    {"FindFirstFileW", reinterpret_cast<const void*>(&AnswerFindFirstFileW)},
    {"FindNextFileW", reinterpret_cast<const void*>(&AnswerFindNextFileW)},
    {"GetFileAttributesExW", reinterpret_cast<const void*>(&AnswerGetFileAttributesExW)},
    {"GetFileAttributesW", reinterpret_cast<const void*>(&AnswerGetFileAttributesW)},
    {"GetFileInformationByHandle", reinterpret_cast<const void*>(&AnswerGetFileInformationByHandle)},
    {"GetFileInformationByHandleEx", reinterpret_cast<const void*>(&AnswerGetFileInformationByHandleEx)},
    {"GetFinalPathNameByHandleW", reinterpret_cast<const void*>(&AnswerGetFinalPathNameByHandleW)},
    {"GetTokenInformation", reinterpret_cast<const void*>(&AnswerGetTokenInformation)},
    {"NtCreateFile", reinterpret_cast<const void*>(&AnswerNtCreateFile)},
};

}  // namespace

const void* AnswerFor(const char* name) {
  for (const Answer& answer : kAnswers) {
    if (std::strcmp(answer.name, name) == 0) return answer.address;
  }
  return nullptr;
}

}  // namespace kivo_faults
