// Asks the system what the Windows answer layer answers (faults/windows_answers.h),
// through the calls it imports itself, and prints one line per answer, in UTF-8:
//   answer_probe attributes <path>   "<path> | <way> | reparse=<0|1> tag=<0x...|->" for
//                                    each way of reading attributes; "-" where the
//                                    way gives no tag or the attribute is not set
//   answer_probe final <path>        "final <path> | ok" or "final <path> | error <n>"
//   answer_probe open <path> <n>     n opens with CreateFileW: "open <path> | ok|error <n>"
//   answer_probe ntopen <path> <n>   n opens with NtCreateFile relative to the folder's handle
//   answer_probe start <program>     CreateProcessW: "start <program> | ok|error <n>"
//   answer_probe token               "token-user <SID>" of its own token
// Commands can follow one another on one command line.
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "support/process/process_user.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <shellapi.h>
#include <winternl.h>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr size_t kListingBytes = 64 * 1024;
constexpr DWORD kNoTag = 0xFFFFFFFF;
constexpr ULONG kNtOpenForAttributes = 0x00004000;  // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kNtOpenReparsePoint = 0x00200000;   // FILE_OPEN_REPARSE_POINT
constexpr ULONG kNtOpen = 1;                        // FILE_OPEN
constexpr DWORD kChildWaitMs = 30000;


void Print(const std::wstring& path, const char* way, bool known, DWORD attributes, DWORD tag) {
  if (!known) {
    std::printf("%s | %s | error %lu\n", Utf16ToUtf8(path).c_str(), way, ::GetLastError());
    return;
  }
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  char tag_text[16] = "-";
  if (reparse && tag != kNoTag) std::snprintf(tag_text, sizeof(tag_text), "0x%08lX", tag);
  std::printf("%s | %s | reparse=%d tag=%s\n", Utf16ToUtf8(path).c_str(), way, reparse ? 1 : 0, tag_text);
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }
std::wstring NameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

ktl::unique_hfile Open(const std::wstring& path) {
  return ktl::unique_hfile(
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll, nullptr,
                    OPEN_EXISTING, kOpenFlags, nullptr));
}

void FindWays(const std::wstring& path) {
  WIN32_FIND_DATAW found = {};
  {
    const ktl::unique_hfind search(::FindFirstFileW(path.c_str(), &found));
    const bool known = static_cast<bool>(search);
    Print(path, "FindFirstFileW", known, found.dwFileAttributes, found.dwReserved0);
  }
  const ktl::unique_hfind search(::FindFirstFileW((FolderOf(path) + L"\\*").c_str(), &found));
  bool known = false;
  while (search && ::FindNextFileW(search.get(), &found)) {
    if (_wcsicmp(found.cFileName, NameOf(path).c_str()) == 0) {
      known = true;
      break;
    }
  }
  Print(path, "FindNextFileW", known, found.dwFileAttributes, found.dwReserved0);
}

// The entry's record in the listing of its folder, through the folder's handle.
template <typename Record>
void ListingWay(const std::wstring& path, FILE_INFO_BY_HANDLE_CLASS kind, const char* way) {
  const ktl::unique_hfile folder = Open(FolderOf(path));
  std::vector<LONGLONG> buffer(kListingBytes / sizeof(LONGLONG));
  while (folder && ::GetFileInformationByHandleEx(folder.get(), kind, buffer.data(), kListingBytes)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (size_t offset = 0;;) {
      const auto* record = reinterpret_cast<const Record*>(bytes + offset);
      const std::wstring name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (_wcsicmp(name.c_str(), NameOf(path).c_str()) == 0) {
        Print(path, way, true, record->FileAttributes, record->EaSize);
        return;
      }
      if (record->NextEntryOffset == 0) break;
      offset += record->NextEntryOffset;
    }
  }
  Print(path, way, false, 0, kNoTag);
}

ktl::unique_hfile NtOpenInFolder(HANDLE folder, const std::wstring& name, NTSTATUS* result) {
  UNICODE_STRING unicode = {static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                            static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.c_str())};
  OBJECT_ATTRIBUTES object = {};
  InitializeObjectAttributes(&object, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status = {};
  ktl::unique_hfile file;
  *result = ::NtCreateFile(file.put(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, &object, &status, nullptr, 0, kShareAll,
                           kNtOpen, kNtOpenForAttributes | kNtOpenReparsePoint, nullptr, 0);
  // What a failed call leaves in the handle is no handle to close.
  if (*result < 0) static_cast<void>(file.release());
  return file;
}

// Each call is made before its result is printed: the arguments of one
// call are read in no fixed order.
void HandleWays(const std::wstring& path) {
  const ktl::unique_hfile file = Open(path);
  BY_HANDLE_FILE_INFORMATION information = {};
  const bool by_handle = file && ::GetFileInformationByHandle(file.get(), &information);
  Print(path, "GetFileInformationByHandle", by_handle, information.dwFileAttributes, kNoTag);
  FILE_BASIC_INFO basic = {};
  const bool basic_known = file && ::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof(basic));
  Print(path, "FileBasicInfo", basic_known, basic.FileAttributes, kNoTag);
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  const bool tag_known = file && ::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof(tag));
  Print(path, "FileAttributeTagInfo", tag_known, tag.FileAttributes, tag.ReparseTag);
  const ktl::unique_hfile folder = Open(FolderOf(path));
  NTSTATUS opened = 0;
  const ktl::unique_hfile relative = NtOpenInFolder(folder.get(), NameOf(path), &opened);
  FILE_ATTRIBUTE_TAG_INFO relative_tag = {};
  const bool relative_known = relative && ::GetFileInformationByHandleEx(relative.get(), FileAttributeTagInfo,
                                                                         &relative_tag, sizeof(relative_tag));
  Print(path, "NtCreateFile FileAttributeTagInfo", relative_known, relative_tag.FileAttributes,
        relative_tag.ReparseTag);
}

void Attributes(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  Print(path, "GetFileAttributesW", attributes != INVALID_FILE_ATTRIBUTES, attributes, kNoTag);
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  const bool data_known = ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
  Print(path, "GetFileAttributesExW", data_known, data.dwFileAttributes, kNoTag);
  FindWays(path);
  HandleWays(path);
  ListingWay<FILE_ID_BOTH_DIR_INFO>(path, FileIdBothDirectoryRestartInfo, "FileIdBothDirectoryInfo");
  ListingWay<FILE_FULL_DIR_INFO>(path, FileFullDirectoryRestartInfo, "FileFullDirectoryInfo");
}

void FinalPath(const std::wstring& path) {
  const ktl::unique_hfile file = Open(path);
  wchar_t final_path[MAX_PATH * 2] = {};
  const DWORD length = file ? ::GetFinalPathNameByHandleW(file.get(), final_path, MAX_PATH * 2, 0) : 0;
  if (length == 0) {
    std::printf("final %s | error %lu\n", Utf16ToUtf8(path).c_str(), ::GetLastError());
  } else {
    std::printf("final %s | ok\n", Utf16ToUtf8(path).c_str());
  }
}

void Opens(const std::wstring& path, int times, bool relative) {
  const ktl::unique_hfile folder = Open(FolderOf(path));
  for (int i = 0; i < times; ++i) {
    DWORD error = 0;
    if (relative) {
      NTSTATUS status = 0;
      const ktl::unique_hfile file = NtOpenInFolder(folder.get(), NameOf(path), &status);
      error = file ? 0 : ::RtlNtStatusToDosError(status);
    } else {
      const ktl::unique_hfile file(
          ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr));
      error = file ? 0 : ::GetLastError();
    }
    const char* way = relative ? "ntopen" : "open";
    if (error == 0) {
      std::printf("%s %s | ok\n", way, Utf16ToUtf8(path).c_str());
    } else {
      std::printf("%s %s | error %lu\n", way, Utf16ToUtf8(path).c_str(), error);
    }
  }
}

void Start(const std::wstring& program) {
  std::wstring command_line = L"\"" + program + L"\" 0";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  ktl::unique_process_information started;
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        started.put())) {
    std::printf("start %s | error %lu\n", Utf16ToUtf8(program).c_str(), ::GetLastError());
    return;
  }
  ::WaitForSingleObject(started.process(), kChildWaitMs);
  std::printf("start %s | ok\n", Utf16ToUtf8(program).c_str());
}

void PrintTokenUser() {
  const std::optional<kivo::ProcessUser> user = kivo::ReadProcessUser();
  if (!user) {
    std::printf("token-user | error %lu\n", ::GetLastError());
    return;
  }
  std::printf("token-user %s\n", user->sid.c_str());
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (args == nullptr) return 1;
  for (int i = 1; i < count; ++i) {
    const std::wstring command = args[i];
    const bool has_one = i + 1 < count, has_two = i + 2 < count;
    if (command == L"attributes" && has_one) {
      Attributes(args[++i]);
    } else if (command == L"final" && has_one) {
      FinalPath(args[++i]);
    } else if ((command == L"open" || command == L"ntopen") && has_two) {
      const std::wstring path = args[++i];
      Opens(path, _wtoi(args[++i]), command == L"ntopen");
    } else if (command == L"start" && has_one) {
      Start(args[++i]);
    } else if (command == L"token") {
      PrintTokenUser();
    } else {
      std::fprintf(stderr, "answer_probe: not understood: %s\n", Utf16ToUtf8(command).c_str());
      return 1;
    }
    std::fflush(stdout);
  }
  ::LocalFree(args);
  return 0;
}
