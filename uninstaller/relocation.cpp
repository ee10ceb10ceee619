#include "uninstaller/relocation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "support/final_path.h"
#include "support/log.h"
#include "support/platform_text.h"
#include "support/text.h"
#include "support/windows_path.h"
#include "uninstaller/program_image.h"

#include <sddl.h>

namespace kivo {
namespace {

// Names already taken are rare (16 hex digits of randomness); so many in a
// row mean something makes every name exist.
constexpr int kFolderNameTries = 16;
// Far above the program's size (about 1 MB): a bigger file is not ours,
// and is not read into memory.
constexpr LONGLONG kMaxProgramFileSize = 64LL * 1024 * 1024;
// Enough for any path the system gives back.
constexpr DWORD kLongPathUnits = 32768;
// A started program that is not this one ends with the code of a failed
// run, before any of its code has run.
constexpr UINT kStoppedExitCode = 2;
constexpr DWORD kStopWaitMs = 10000;
// Full control for the user, SYSTEM and the Administrators, inherited by
// what is made inside; protected, so that none of the temporary folder's
// own entries are inherited.
constexpr wchar_t kFolderRightsHead[] = L"D:P(A;OICI;FA;;;";
constexpr wchar_t kFolderRightsTail[] = L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

using RtlGenRandomFunction = BOOLEAN(WINAPI*)(PVOID, ULONG);

std::string Narrow(const std::wstring& wide) { return Utf16ToUtf8(wide.c_str(), static_cast<int>(wide.size())); }

// The copy's path for a folder path (the random digits do not change its
// length).
std::wstring CopyPathIn(const std::wstring& folder) { return folder + L"\\" + Utf8ToUtf16(kCopyFileName); }

// `path` with its short names spelt out and no trailing backslash, as a
// final path shows it.
std::wstring LongForm(const std::wstring& path) {
  std::wstring long_path(kLongPathUnits, L'\0');
  const DWORD length = ::GetLongPathNameW(path.c_str(), long_path.data(), kLongPathUnits);
  if (length == 0 || length >= kLongPathUnits) {
    long_path = path;
  } else {
    long_path.resize(length);
  }
  while (long_path.size() > 3 && long_path.back() == L'\\') long_path.pop_back();
  return long_path;
}

// Whether the object behind `handle` is no link and is at `path` itself: a
// link at the end shows as a reparse point, one on the way (Wine shows a
// link no other way) in the final path.  `final_path` says where it is.
bool LiesAt(HANDLE handle, const std::wstring& path, std::wstring* final_path) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(handle, &information)) return false;
  *final_path = WithoutLongPrefix(FinalPathOf(handle));
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  return !final_path->empty() && SameWindowsPath(Narrow(*final_path), Narrow(LongForm(path)));
}

// Deleted when the last handle goes; for a folder, only if it is empty.
void MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition));
}

// What one relocation made: its folder, held so that no one can rename or
// delete it, and its copy, once known to be the file written.  Unless kept,
// both go again through these handles, never through a name that may lead
// elsewhere by then.
struct MadeCopy {
  std::wstring folder;
  std::wstring path;
  ktl::unique_hfile folder_handle;
  ktl::unique_hfile file;
  bool kept = false;

  MadeCopy() = default;
  MadeCopy(const MadeCopy&) = delete;
  MadeCopy& operator=(const MadeCopy&) = delete;
  ~MadeCopy() {
    if (kept) return;
    const ktl::last_error_keeper keep;
    if (file) MarkForDeletion(file.get());
    file.reset();
    if (folder_handle) MarkForDeletion(folder_handle.get());
  }
};

bool ReadWholeFile(HANDLE file, std::string* bytes) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file, &size)) return false;
  if (size.QuadPart > kMaxProgramFileSize) {
    ::SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(bytes->size() - done);
    if (!::ReadFile(file, &(*bytes)[done], wanted, &read, nullptr)) return false;
    if (read == 0) break;
    done += read;
  }
  bytes->resize(done);
  return true;
}

bool WriteWholeFile(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(bytes.size() - done);
    if (!::WriteFile(file, bytes.data() + done, wanted, &written, nullptr)) return false;
    done += written;
  }
  return true;
}

bool ReadProgram(const std::string& own_path, std::string* program) {
  const std::wstring path = Utf8ToUtf16(own_path);
  const ktl::unique_hfile own(::CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!own || !ReadWholeFile(own.get(), program)) {
    LogPrintf("Temporary copy not started, the program [%s] could not be read: __syserror__", own_path.c_str());
    return false;
  }
  return true;
}

// The system's random source (RtlGenRandom), found at run time: on Windows
// advapi32 forwards it to cryptbase.dll, which is no known DLL; looked up
// now, once the program has limited its DLL search, it comes only from
// System32.
bool DrawRandom(uint64_t* random) {
  const HMODULE advapi32 = ::GetModuleHandleW(L"advapi32.dll");
  const auto generate = reinterpret_cast<RtlGenRandomFunction>(
      advapi32 ? ::GetProcAddress(advapi32, "SystemFunction036") : nullptr);
  return generate != nullptr && generate(random, sizeof(*random)) != FALSE;
}

// A security descriptor with the copies' folder rights for the user this
// process runs as; null when the user cannot be told.
ktl::unique_hlocal_ptr<void> FolderRights() {
  HANDLE token_handle = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token_handle)) return nullptr;
  const ktl::unique_handle token(token_handle);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  if (size == 0 || ::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size) == FALSE) return nullptr;
  wchar_t* sid_text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid_text)) return nullptr;
  const ktl::unique_hlocal_ptr<wchar_t> sid(sid_text);
  const std::wstring rights = kFolderRightsHead + std::wstring(sid.get()) + kFolderRightsTail;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    return nullptr;
  }
  return ktl::unique_hlocal_ptr<void>(descriptor);
}

// The start takes a program path shorter than MAX_PATH; the length does not
// depend on the digits drawn.
bool FitsTheStart(const char* temp_dir) {
  const std::wstring longest = CopyPathIn(Utf8ToUtf16(CopyFolderPath(temp_dir, 0)));
  if (longest.size() < MAX_PATH) return true;
  LogPrintf("Temporary copy not started, its path would be too long to start: [%s]", Narrow(longest).c_str());
  return false;
}

// The temporary folder must be itself: were it a link, or behind one, the
// copy would be written where the link leads.
bool TemporaryFolderIsItself(const char* temp_dir) {
  const std::wstring temp = Utf8ToUtf16(temp_dir, -1);
  const ktl::unique_hfile folder =
      OpenNameItself(temp, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!folder) {
    LogPrintf("Temporary copy not started, the temporary folder [%s] could not be opened: __syserror__", temp_dir);
    return false;
  }
  std::wstring final_path;
  if (!LiesAt(folder.get(), temp, &final_path)) {
    LogPrintf("Temporary copy not started, the temporary folder [%s] is a link or lies behind one: [%s]", temp_dir,
              Narrow(final_path).c_str());
    return false;
  }
  return true;
}

// Holds the folder just made: DELETE for its removal, and not shared for
// deleting, so that no one can rename or delete it meanwhile.
bool HoldMadeFolder(MadeCopy* made) {
  ktl::unique_hfile folder = OpenNameItself(made->folder, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!folder) {
    // Without a handle it is left: its name may lead elsewhere by now.
    LogPrintf("Temporary copy not started, its folder [%s] could not be opened: __syserror__",
              Narrow(made->folder).c_str());
    return false;
  }
  std::wstring final_path;
  if (!LiesAt(folder.get(), made->folder, &final_path)) {
    // What the handle reaches may be anyone's: it is left alone.
    LogPrintf("Temporary copy not started, its folder [%s] is not where it was made: [%s]",
              Narrow(made->folder).c_str(), Narrow(final_path).c_str());
    return false;
  }
  made->folder_handle = std::move(folder);
  return true;
}

// A new folder whose name no one can foresee, with the user's rights only.
// CreateDirectoryW fails on a name that exists, whatever it is (a link
// too), and another name is drawn.
bool MakeFolder(const char* temp_dir, MadeCopy* made) {
  const ktl::unique_hlocal_ptr<void> rights = FolderRights();
  if (!rights) {
    LogPrintf("Temporary copy not started, the rights of its folder could not be made: __syserror__");
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), rights.get(), FALSE};
  for (int attempt = 0; attempt < kFolderNameTries; ++attempt) {
    uint64_t random = 0;
    if (!DrawRandom(&random)) {
      LogPrintf("Temporary copy not started, no random folder name could be drawn: __syserror__");
      return false;
    }
    made->folder = Utf8ToUtf16(CopyFolderPath(temp_dir, random));
    if (::CreateDirectoryW(made->folder.c_str(), &attributes)) return HoldMadeFolder(made);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      LogPrintf("Temporary copy not started, its folder could not be made in [%s]: __syserror__", temp_dir);
      return false;
    }
  }
  LogPrintf("Temporary copy not started, every folder name drawn in [%s] was taken.", temp_dir);
  return false;
}

// Writes the program as a new file, never through a name that exists, and
// checks through the handle that it is where it was meant to be, with one
// name.  The writer is closed at the end: Windows starts no program that
// is open for writing.
bool WriteCopy(const std::string& program, MadeCopy* made, FileIdentity* written) {
  made->path = CopyPathIn(made->folder);
  const std::string path = Narrow(made->path);
  made->file.reset(::CreateFileW(made->path.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!made->file || !WriteWholeFile(made->file.get(), program) || !IdentifyFile(made->file.get(), written)) {
    LogPrintf("Temporary copy not started, the program could not be copied to [%s]: __syserror__", path.c_str());
    return false;
  }
  std::wstring final_path;
  if (!LiesAt(made->file.get(), made->path, &final_path) || written->names != 1) {
    LogPrintf("Temporary copy not started, [%s] was written elsewhere or has another name: [%s]", path.c_str(),
              Narrow(final_path).c_str());
    return false;
  }
  made->file.reset();
  return true;
}

// Between the writer's end and this hold the name may have been given to
// another file; only the file written, once held, is the copy (and is
// removed again if anything fails).
bool HoldWrittenCopy(const std::string& program, const FileIdentity& written, MadeCopy* made) {
  const std::string path = Narrow(made->path);
  ktl::unique_hfile held;
  switch (HoldCopy(path, written, program, &held)) {
    case CopyCheck::kSameBytes:
      break;
    case CopyCheck::kUnreadable:
      LogPrintf("Temporary copy not started, [%s] could not be checked: __syserror__", path.c_str());
      return false;
    case CopyCheck::kOtherFile:
      LogPrintf("Temporary copy not started, [%s] is not the file written.", path.c_str());
      return false;
    case CopyCheck::kOtherBytes:
      LogPrintf("Temporary copy not started, [%s] does not hold this program.", path.c_str());
      made->file = std::move(held);
      return false;
  }
  made->file = std::move(held);
  return true;
}

void Stop(HANDLE process) {
  ::TerminateProcess(process, kStoppedExitCode);
  ::WaitForSingleObject(process, kStopWaitMs);
}

// A copy started suspended is stopped on every way out until it has been
// resumed, an exception included: left suspended it would wait for ever,
// and so would whoever waits for it.
class StopUnlessResumed {
 public:
  explicit StopUnlessResumed(HANDLE process) : process_(process) {}
  ~StopUnlessResumed() {
    if (process_ != nullptr) Stop(process_);
  }
  StopUnlessResumed(const StopUnlessResumed&) = delete;
  StopUnlessResumed& operator=(const StopUnlessResumed&) = delete;
  void Resumed() { process_ = nullptr; }

 private:
  HANDLE process_;
};

// Starts the held copy suspended, by its path, the only way there is; a
// name can be made to lead elsewhere between the check and the start, so
// the new process's image is compared with the program before it runs.
ktl::unique_handle StartHeldCopy(const MadeCopy& made, const std::string& program, const std::wstring& parameters,
                                 const char* temp_dir) {
  const std::string path = Narrow(made.path);
  std::wstring command_line = L"\"" + made.path + L"\"";
  if (!parameters.empty()) command_line += L" " + parameters;
  const std::wstring directory = Utf8ToUtf16(temp_dir, -1);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION started = {};
  if (!::CreateProcessW(made.path.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        directory.c_str(), &startup, &started)) {
    LogPrintf("Temporary copy not started, [%s] could not be started: __syserror__", path.c_str());
    return ktl::unique_handle();
  }
  ktl::unique_handle process(started.hProcess);
  const ktl::unique_handle thread(started.hThread);
  StopUnlessResumed suspended(process.get());
  if (!ProcessRunsImage(process.get(), program)) {
    LogPrintf("Temporary copy not started, what [%s] started is not this program; it was stopped before it ran.",
              path.c_str());
    return ktl::unique_handle();
  }
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    LogPrintf("Temporary copy not started, [%s] could not be resumed: __syserror__", path.c_str());
    return ktl::unique_handle();
  }
  suspended.Resumed();
  return process;
}

bool IsHexDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string WithoutTrailingBackslashes(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

std::string CopyFolderPath(const std::string& temp_dir, uint64_t random) {
  char digits[kCopyFolderDigits + 1] = {};
  // Sixteen digits always fit.
  (void)std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(random));
  return WithoutTrailingBackslashes(temp_dir) + "\\" + kCopyFolderPrefix + digits;
}

bool IsTemporaryCopy(const std::string& path, const std::string& temp_dir) {
  const size_t file_start = path.find_last_of('\\');
  if (file_start == std::string::npos || file_start == 0) return false;
  const size_t folder_start = path.find_last_of('\\', file_start - 1);
  if (folder_start == std::string::npos) return false;
  const std::string folder_name = path.substr(folder_start + 1, file_start - folder_start - 1);
  const std::string prefix = kCopyFolderPrefix;
  return SameWindowsPath(path.substr(file_start + 1), kCopyFileName) &&
         folder_name.size() == prefix.size() + kCopyFolderDigits &&
         SameWindowsPath(folder_name.substr(0, prefix.size()), prefix) &&
         IsHexDigits(folder_name.substr(prefix.size())) &&
         SameWindowsPath(path.substr(0, folder_start), WithoutTrailingBackslashes(temp_dir));
}

bool ShouldRelocate(const std::string& own_path, const std::string& install_dir, const std::string& temp_dir) {
  if (install_dir.empty()) return false;
  if (own_path.find(install_dir) == std::string::npos) return false;
  return !IsTemporaryCopy(own_path, temp_dir);
}

bool IdentifyFile(HANDLE file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(file, &information)) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index_high = information.nFileIndexHigh;
  identity->index_low = information.nFileIndexLow;
  identity->names = information.nNumberOfLinks;
  return true;
}

CopyCheck HoldCopy(const std::string& copy_path, const FileIdentity& written, const std::string& program,
                   ktl::unique_hfile* held) {
  const std::wstring path = Utf8ToUtf16(copy_path);
  held->reset(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileIdentity identity;
  if (!*held || !IdentifyFile(held->get(), &identity)) return CopyCheck::kUnreadable;
  if (!identity.SameFile(written) || identity.names != 1) return CopyCheck::kOtherFile;
  std::string bytes;
  if (!ReadWholeFile(held->get(), &bytes)) return CopyCheck::kUnreadable;
  return bytes == program ? CopyCheck::kSameBytes : CopyCheck::kOtherBytes;
}

ktl::unique_handle StartTemporaryCopy(const std::string& own_path, const char* temp_dir, const char* arguments) {
  // The copy must get exactly this argument string: without "-no_confirm",
  // say, it would ask, and wait on its box.
  const std::optional<std::wstring> parameters = SystemCodePageToUtf16(arguments);
  if (!parameters) {
    LogPrintf("Temporary copy not started, the argument string could not be converted: __syserror__");
    return ktl::unique_handle();
  }
  std::string program;
  if (!ReadProgram(own_path, &program) || !FitsTheStart(temp_dir) || !TemporaryFolderIsItself(temp_dir)) {
    return ktl::unique_handle();
  }
  MadeCopy made;
  FileIdentity written;
  if (!MakeFolder(temp_dir, &made) || !WriteCopy(program, &made, &written) ||
      !HoldWrittenCopy(program, written, &made)) {
    return ktl::unique_handle();
  }
  ktl::unique_handle process = StartHeldCopy(made, program, *parameters, temp_dir);
  if (!process) return process;
  made.kept = true;
  // Neither can go while the copy runs; the copy, too, asks for its own
  // file at its end.  A standard user may not make these requests.
  ::MoveFileExW(made.path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(made.folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return process;
}

}  // namespace kivo
