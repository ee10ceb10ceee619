/*
 * Gives the tests their access to Windows: text conversion, scratch directories, files, child
 * processes and the registry. The plain functions report failure through their return value and
 * leave it to the test to assert. The Scoped classes build on them and undo their work in the
 * destructor, so cleanup also happens when a test ends early. Paths and registry names are wide
 * strings throughout, and Utf8ToWide and WideToUtf8 lead to and from the UTF-8 that tests and file
 * contents use.
 */
#include "test_util.h"

#include <cstdio>
#include <vector>

#include "support/unique_handle.h"

namespace kivo_test {

// Calls the system converter twice, first for the number of units and then for the text. As the
// length is explicit, no terminator is counted into n. It uses the Windows API and not the
// project's own conversions, so tests of those do not check them against themselves.
std::wstring Utf8ToWide(const std::string& utf8) {
  // The API fails on a length of 0, so empty text never reaches it.
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr,
                        nullptr);
  return out;
}

// Puts an absolute Unix path on drive Z:, so "/tmp/x" becomes "Z:\tmp\x". A relative path would
// lack the backslash after the colon and depend on the current directory of that drive.
std::wstring ToWindowsPath(const std::string& unix_path) {
  std::wstring out = L"Z:" + Utf8ToWide(unix_path);
  for (auto& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

std::wstring BuildDir() { return ToWindowsPath(KIVO_BUILD_DIR); }
// Takes the name without its extension, unlike DistPath, which expects the full file name.
std::wstring HelperPath(const std::wstring& name) { return BuildDir() + L"\\helpers\\" + name + L".exe"; }
std::wstring DistPath(const std::wstring& file_name) {
  return ToWindowsPath(KIVO_DIST_DIR) + L"\\" + file_name;
}

ScopedTempDir::ScopedTempDir(const std::wstring& tag) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  static LONG counter = 0;
  // The counter keeps directories of one process apart, even when made on several threads; the
  // process id in the path keeps processes apart that run at the same time.
  const LONG n = ::InterlockedIncrement(&counter);
  // Cyrillic and CJK in every scratch path, so non-ASCII paths are the norm.
  path_ = std::wstring(temp) + L"kivo_" + tag + L"_\x0442\x0435\x0441\x0442_\x6D4B_" +
          std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(n);
  // Process ids are reused, so a tree left by an earlier run could already have this name.
  RemoveTree(path_);
  ::CreateDirectoryW(path_.c_str(), nullptr);
}

// Files in the directory should be closed and processes using it ended by now, since Windows does
// not delete what is held open without sharing for deletion.
ScopedTempDir::~ScopedTempDir() { RemoveTree(path_); }

bool PathExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  // The failure value has all bits set, the directory bit included, so it must be ruled out first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Deletes a file or a whole directory tree and returns true if nothing was there to begin with.
// The attributes are read before they are reset, because a read-only entry cannot be deleted and
// the saved copy still tells files from directories.
bool RemoveTree(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(path.c_str()) != FALSE;
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // Following ".." would climb out of the tree and delete its neighbours.
      if (name == L"." || name == L"..") continue;
      RemoveTree(path + L"\\" + name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  // Results of the nested calls are not needed: a directory that still has an entry cannot be
  // removed, so a failure further down shows here. The search handle is closed first, as it would
  // keep the directory in use.
  return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

bool MakeDirs(const std::wstring& path) {
  if (IsDirectory(path)) return true;
  const size_t slash = path.find_last_of(L'\\');
  // Creates the parents first and stops at the drive root: in "C:\a" the last backslash is at
  // index 2, so there is no recursion for "C:".
  if (slash != std::wstring::npos && slash > 2) MakeDirs(path.substr(0, slash));
  // The second check accepts a directory that somebody else created after the first one.
  return ::CreateDirectoryW(path.c_str(), nullptr) || IsDirectory(path);
}

std::string ReadFileBytes(const std::wstring& path) {
  std::string out;
  FILE* f = _wfopen(path.c_str(), L"rb");
  // A file that cannot be opened gives the same empty string as an empty file; use PathExists
  // where the difference matters.
  if (!f) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out.append(buffer, n);
  fclose(f);
  return out;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. It also flushes
  // buffered data, so a write error may show only here.
  return fclose(f) == 0 && ok;
}

namespace {

// Quotes the program path so that spaces do not split it, and appends args as they are; the caller
// quotes single arguments.
std::wstring CommandLine(const std::wstring& exe, const std::wstring& args) {
  std::wstring line = L"\"" + exe + L"\"";
  if (!args.empty()) line += L" " + args;
  return line;
}

}  // namespace

// Returns a process handle that the caller must close, or null if the start failed, in which case
// pid is left untouched. An empty cwd means the current directory of the test process.
HANDLE StartProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd,
                    DWORD* pid) {
  // CreateProcessW may write to its command line, so it needs a modifiable copy.
  std::wstring line = CommandLine(exe, args);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
    return nullptr;
  }
  ::CloseHandle(pi.hThread);
  if (pid) *pid = pi.dwProcessId;
  return pi.hProcess;
}

// StartProcess fills pid_ while process_ is being initialised. Members are initialised in
// declaration order, so a pid_ with an initialiser of its own has to be declared before process_.
ScopedProcess::ScopedProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd)
    : process_(StartProcess(exe, args, cwd, &pid_)) {}

ScopedProcess::~ScopedProcess() {
  if (!process_) return;
  // Termination completes asynchronously, so the wait gives the process time to let go of its
  // files before other cleanup runs.
  if (!ended()) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, 5000);
  }
  ::CloseHandle(process_);
}

// Runs a program to its end or to the timeout and returns what it wrote. The output goes to a
// temporary file and not to a pipe, since a full pipe would block the child while this function
// only waits for it.
ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd,
                         DWORD timeout_ms) {
  ProcessResult result;
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  static LONG counter = 0;
  const std::wstring out_path = std::wstring(temp) + L"kivo_out_" +
                                std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                std::to_wstring(::InterlockedIncrement(&counter)) + L".txt";
  // TRUE makes the handle inheritable. The child gets it only together with the inherit flag
  // passed to CreateProcessW.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring line = CommandLine(exe, args);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out;
  // Both streams share one handle and thus one file position, so neither overwrites the other.
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  const BOOL ok = ::CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                   cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  ::CloseHandle(out);
  if (ok) {
    result.started = true;
    ::CloseHandle(pi.hThread);
    if (::WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_TIMEOUT) {
      // Check timed_out before exit_code: a stopped run reports 259, which a program could also
      // return by itself. Output written before the stop is still collected.
      result.timed_out = true;
      ::TerminateProcess(pi.hProcess, 259);
      ::WaitForSingleObject(pi.hProcess, 5000);
    }
    ::GetExitCodeProcess(pi.hProcess, &result.exit_code);
    ::CloseHandle(pi.hProcess);
  }
  result.output = ReadFileBytes(out_path);
  ::DeleteFileW(out_path.c_str());
  return result;
}

// Creates the key and its missing parents if need be. The stored size is in bytes and includes the
// terminator, so a value of three characters is written as 8 bytes.
bool SetRegString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value,
                  DWORD type) {
  HKEY h = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LONG rc = ::RegSetValueExW(h, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

bool SetRegDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value) {
  HKEY h = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LONG rc =
      ::RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  ::RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

// Also succeeds when the key already exists, and leaves its contents alone.
bool CreateRegKey(HKEY root, const std::wstring& key) {
  HKEY h = nullptr;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(h);
  return true;
}

// Any failure to open the key counts as absent, not only a missing key.
bool RegKeyExists(HKEY root, const std::wstring& key) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  ::RegCloseKey(h);
  return true;
}

bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  // Null for type, data and size asks only whether the value exists.
  const LONG rc = ::RegQueryValueExW(h, name.c_str(), nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

// A tree that is already missing counts as deleted. The result comes from looking for the key
// again, because RegDeleteKeyW also fails when the call before it has removed the key already.
bool DeleteRegTree(HKEY root, const std::wstring& key) {
  const LONG rc = ::RegDeleteTreeW(root, key.c_str());
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
    ::RegDeleteKeyW(root, key.c_str());
    return !RegKeyExists(root, key);
  }
  return false;
}

namespace {
const wchar_t kClientKey[] = L"Software\\Kivo\\Client";
const wchar_t kClientParentKey[] = L"Software\\Kivo";
}  // namespace

// Notes whether the parent keys exist before a test can create them, since creating the client key
// adds missing parents. A client key that is already there is deleted and not restored later.
ScopedClientKey::ScopedClientKey()
    : machine_parent_existed_(RegKeyExists(HKEY_LOCAL_MACHINE, kClientParentKey)),
      user_parent_existed_(RegKeyExists(HKEY_CURRENT_USER, kClientParentKey)) {
  DeleteRegTree(HKEY_LOCAL_MACHINE, kClientKey);
  DeleteRegTree(HKEY_CURRENT_USER, kClientKey);
}

ScopedClientKey::~ScopedClientKey() {
  DeleteRegTree(HKEY_LOCAL_MACHINE, kClientKey);
  DeleteRegTree(HKEY_CURRENT_USER, kClientKey);
  // A parent that was there before stays, together with its other subkeys; only one that came into
  // being within this scope goes.
  if (!machine_parent_existed_) DeleteRegTree(HKEY_LOCAL_MACHINE, kClientParentKey);
  if (!user_parent_existed_) DeleteRegTree(HKEY_CURRENT_USER, kClientParentKey);
}

}  // namespace kivo_test
