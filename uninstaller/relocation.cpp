#include "uninstaller/relocation.h"

#include <vector>

#include "support/fs/final_path.h"
#include "support/log/log.h"
#include "support/text/platform_text.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"
#include "support/win/proc_address.h"
#include "support/win/scope_exit.h"
#include "uninstaller/copy_process.h"

#include <ntsecapi.h>
#include <sddl.h>

namespace kivo {
namespace {

// Names already taken are rare (16 hex digits of randomness); so many in a
// row mean something makes every name exist.
constexpr int kFolderNameTries = 16;
// Full control for the user, SYSTEM and the Administrators, inherited by
// what is made inside; protected, so that none of the temporary folder's
// own entries are inherited.
constexpr wchar_t kFolderRightsHead[] = L"D:P(A;OICI;FA;;;";
constexpr wchar_t kFolderRightsTail[] = L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::string Narrow(const std::wstring& wide) { return Utf16ToUtf8(wide.c_str(), static_cast<int>(wide.size())); }

// The copy's path for a folder path (the random digits do not change its
// length).
std::wstring CopyPathIn(const std::wstring& folder) { return folder + L"\\" + Utf8ToUtf16(kCopyFileName); }

// A folder's path without trailing backslashes, but a drive's root as "C:\".
std::wstring WithoutTrailingBackslash(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

// Where the object behind `handle` is, as the system tells it; empty when
// it cannot, with the cause in the last error.
std::wstring WhereItIs(HANDLE handle) { return WithoutTrailingBackslash(WithoutLongPrefix(FinalPathOf(handle))); }

// The temporary folder, resolved once: where a handle opened on its name
// really is, with its short names spelt out and the links on the way
// followed.  Where the system cannot tell (a RAM disk, a drive outside the
// mount manager), the name as given.
struct TemporaryFolder {
  std::wstring path;
  bool resolved = false;  // `path` is a final path, and so are those of what is made below it
};

bool ResolveTemporaryFolder(const char* temp_dir, TemporaryFolder* folder) {
  const std::wstring given = WithoutTrailingBackslash(Utf8ToUtf16(temp_dir, -1));
  const ktl::unique_hfile handle(::CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    LogPrintf("Temporary copy not started, the temporary folder [%s] could not be opened: __syserror__", temp_dir);
    return false;
  }
  folder->path = WhereItIs(handle.get());
  folder->resolved = !folder->path.empty();
  if (!folder->resolved) {
    LogPrintf("The temporary folder [%s] is used by its name, where it really is could not be told: __syserror__",
              temp_dir);
    folder->path = given;
  }
  return true;
}

// What one relocation made: its folder, held so that no one can rename or
// delete it, and its copy, once known to be the file written.
struct MadeCopy {
  std::wstring folder;
  std::wstring path;
  // The folder's final path, when the system tells it.
  std::wstring folder_final;
  ktl::unique_hfile folder_handle;
  ktl::unique_hfile file;
};

// Both go again through the handles, never through a name that may lead
// elsewhere by then.
void RemoveMade(MadeCopy* made) {
  const ktl::last_error_keeper keep;
  if (made->file) MarkForDeletion(made->file.get());
  made->file.reset();
  if (made->folder_handle) MarkForDeletion(made->folder_handle.get());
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
  const auto generate = KTL_GET_PROC_ADDRESS(advapi32, SystemFunction036);
  return generate != nullptr && generate(random, sizeof(*random)) != FALSE;
}

// A security descriptor with the copies' folder rights for the user this
// process runs as; null when the user cannot be told.
ktl::unique_hlocal_ptr<void> FolderRights() {
  ktl::unique_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  if (size == 0 || ::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size) == FALSE) return nullptr;
  ktl::unique_hlocal_ptr<wchar_t> sid;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, sid.put())) return nullptr;
  const std::wstring rights = kFolderRightsHead + std::wstring(sid.get()) + kFolderRightsTail;
  ktl::unique_hlocal_ptr<void> descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1, descriptor.put(),
                                                              nullptr)) {
    return nullptr;
  }
  return descriptor;
}

// The start takes a program path shorter than MAX_PATH; the length does not
// depend on the digits drawn.
bool FitsTheStart(const TemporaryFolder& temp) {
  const std::wstring longest = CopyPathIn(Utf8ToUtf16(CopyFolderPath(Narrow(temp.path), 0)));
  if (longest.size() < MAX_PATH) return true;
  LogPrintf("Temporary copy not started, its path would be too long to start: [%s]", Narrow(longest).c_str());
  return false;
}

// Whether what `handle` reaches is where it was meant to be: no reparse
// point at all, and, where the system tells both, at `meant` (a final
// path).  Only a look that fails, or shows something else, is refused;
// each says which.
bool IsWhatWasMade(HANDLE handle, const std::wstring& meant, const char* what, const std::wstring& name,
                   std::wstring* final_path) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(handle, &information)) {
    LogPrintf("Temporary copy not started, %s [%s] could not be looked at: __syserror__", what, Narrow(name).c_str());
    return false;
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    LogPrintf("Temporary copy not started, %s [%s] is a link.", what, Narrow(name).c_str());
    return false;
  }
  *final_path = WhereItIs(handle);
  if (meant.empty() || final_path->empty()) return true;
  if (SameWindowsPath(Narrow(*final_path), Narrow(meant))) return true;
  LogPrintf("Temporary copy not started, %s [%s] is not where it was made: [%s]", what, Narrow(name).c_str(),
            Narrow(*final_path).c_str());
  return false;
}

// Holds the folder just made: DELETE for its removal, and not shared for
// deleting, so that no one can rename or delete it meanwhile.
bool HoldMadeFolder(const TemporaryFolder& temp, MadeCopy* made) {
  ktl::unique_hfile folder = OpenNameItself(made->folder, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!folder) {
    // Without a handle it is left: its name may lead elsewhere by now.
    LogPrintf("Temporary copy not started, its folder [%s] could not be opened: __syserror__",
              Narrow(made->folder).c_str());
    return false;
  }
  // What the handle reaches may be anyone's when it is not what was made:
  // it is then left alone.
  const std::wstring meant = temp.resolved ? made->folder : std::wstring();
  if (!IsWhatWasMade(folder.get(), meant, "its folder", made->folder, &made->folder_final)) return false;
  made->folder_handle = std::move(folder);
  return true;
}

// A new folder whose name no one can foresee, with the user's rights only.
// CreateDirectoryW fails on a name that exists, whatever it is (a link
// too), and another name is drawn.
bool MakeFolder(const TemporaryFolder& temp, MadeCopy* made) {
  const ktl::unique_hlocal_ptr<void> rights = FolderRights();
  if (!rights) {
    LogPrintf("Temporary copy not started, the rights of its folder could not be made: __syserror__");
    return false;
  }
  const std::string temp_dir = Narrow(temp.path);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), rights.get(), FALSE};
  for (int attempt = 0; attempt < kFolderNameTries; ++attempt) {
    uint64_t random = 0;
    if (!DrawRandom(&random)) {
      LogPrintf("Temporary copy not started, no random folder name could be drawn: __syserror__");
      return false;
    }
    made->folder = Utf8ToUtf16(CopyFolderPath(temp_dir, random));
    if (::CreateDirectoryW(made->folder.c_str(), &attributes)) return HoldMadeFolder(temp, made);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      LogPrintf("Temporary copy not started, its folder could not be made in [%s]: __syserror__", temp_dir.c_str());
      return false;
    }
  }
  LogPrintf("Temporary copy not started, every folder name drawn in [%s] was taken.", temp_dir.c_str());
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
  if (written->names != 1) {
    LogPrintf("Temporary copy not started, [%s] has another name.", path.c_str());
    return false;
  }
  const std::wstring meant = made->folder_final.empty() ? std::wstring() : CopyPathIn(made->folder_final);
  std::wstring final_path;
  if (!IsWhatWasMade(made->file.get(), meant, "the copy", made->path, &final_path)) return false;
  made->file.reset();
  return true;
}

// The file written, opened again by its name to be removed when it could
// not be held: only when it is still that file.
void RemoveWrittenFile(const MadeCopy& made, const FileIdentity& written) {
  const ktl::unique_hfile file = OpenNameItself(made.path, DELETE | FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  FileIdentity identity;
  if (file && IdentifyFile(file.get(), &identity) && identity.SameFile(written)) MarkForDeletion(file.get());
}

// Between the writer's end and this hold the name may have been given to
// another file; only the file written, once held, is the copy (and is
// removed again if anything fails).
bool HoldWrittenCopy(const std::string& program, const FileIdentity& written, MadeCopy* made) {
  const std::string path = Narrow(made->path);
  ktl::unique_hfile held;
  const CopyCheck check = HoldCopy(path, written, program, &held);
  if (check == CopyCheck::kSameBytes || check == CopyCheck::kOtherBytes) made->file = std::move(held);
  switch (check) {
    case CopyCheck::kSameBytes:
      return true;
    case CopyCheck::kUnreadable:
      LogPrintf("Temporary copy not started, [%s] could not be checked: __syserror__", path.c_str());
      break;
    case CopyCheck::kOtherFile:
      LogPrintf("Temporary copy not started, [%s] is not the file written.", path.c_str());
      break;
    case CopyCheck::kOtherBytes:
      LogPrintf("Temporary copy not started, [%s] does not hold this program.", path.c_str());
      break;
  }
  if (!made->file) {
    const ktl::last_error_keeper keep;
    RemoveWrittenFile(*made, written);
  }
  return false;
}

CopyLaunch LaunchFor(const MadeCopy& made, const CopyStart& start, const TemporaryFolder& temp,
                     const StartedCopy& copy) {
  CopyLaunch launch;
  launch.path = made.path;
  launch.command_line = L"\"" + made.path + L"\"";
  if (!start.arguments.empty()) launch.command_line += L" " + start.arguments;
  launch.directory = temp.path + (temp.path.back() == L'\\' ? L"" : L"\\");
  launch.channel = copy.channel.get();
  if (copy.channel) launch.starter_file = copy.own_file.path;
  return launch;
}

std::string WithoutTrailingBackslashes(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

std::string CopyFolderPath(const std::string& temp_dir, uint64_t random) {
  return WithoutTrailingBackslashes(temp_dir) + "\\" + CopyFolderName(random);
}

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

bool ShouldRelocate(const std::string& own_path, const std::string& install_dir, const std::string& temp_dir) {
  if (install_dir.empty()) return false;
  if (own_path.find(install_dir) == std::string::npos) return false;
  return !IsTemporaryCopy(own_path, temp_dir);
}

bool MustRelocate(const std::string& own_path, const std::string& install_dir, const char* temp_dir) {
  if (!ShouldRelocate(own_path, install_dir, temp_dir)) return false;
  const std::wstring temp = WithoutTrailingBackslash(Utf8ToUtf16(temp_dir, -1));
  const ktl::unique_hfile handle(::CreateFileW(temp.c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const std::wstring resolved = handle ? WhereItIs(handle.get()) : std::wstring();
  return resolved.empty() || !IsTemporaryCopy(own_path, Narrow(resolved));
}

StartedCopy StartTemporaryCopy(const std::string& own_path, const char* temp_dir, const CopyStart& start) {
  StartedCopy copy;
  std::string program;
  TemporaryFolder temp;
  if (!ReadProgram(own_path, &program) || !ResolveTemporaryFolder(temp_dir, &temp) || !FitsTheStart(temp)) {
    return copy;
  }
  MadeCopy made;
  // Unless the copy runs, what was made goes again.
  ktl::scope_exit remove_made([&made] { RemoveMade(&made); });
  FileIdentity written;
  if (!MakeFolder(temp, &made) || !WriteCopy(program, &made, &written) || !HoldWrittenCopy(program, written, &made)) {
    return copy;
  }
  copy.own_file.path = Utf8ToUtf16(own_path);
  if (start.wait) {
    copy.channel = std::make_unique<OutcomeChannel>();
    if (!copy.channel->Open()) {
      LogPrintf("Temporary copy not started, no channel for its outcome could be made: __syserror__");
      return StartedCopy();
    }
  }
  CopyProcess process = StartCopyProcess(LaunchFor(made, start, temp, copy), program);
  if (!process.process) return StartedCopy();
  copy.process = std::move(process.process);
  copy.job = std::move(process.job);
  remove_made.release();
  if (copy.channel) {
    copy.channel->Started();
    MoveOwnFile(made.folder, &copy.own_file);
  }
  // None can go while the copy runs; the copy, too, asks for its own file
  // at its end.  A standard user may not make these requests.
  const std::wstring& moved = copy.own_file.moved_to;
  if (!moved.empty()) ::MoveFileExW(moved.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(made.path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(made.folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return copy;
}

}  // namespace kivo
