// Shared helpers of the test programs: paths of the build tree, scratch
// folders, child processes with captured output, registry and file access.
#pragma once

#include <string>

#include "support/win.h"

namespace kivo_test {

// "/a/b" of the Linux side as Wine's "Z:\a\b".
std::wstring ToWindowsPath(const std::string& unix_path);
// The build tree, e.g. Z:\work\main\build.
std::wstring BuildDir();
// A program of tests/helpers, e.g. HelperPath(L"fake_client").
std::wstring HelperPath(const std::wstring& name);
// A shipped program in dist/, e.g. DistPath(L"kivoRestarter.exe").
std::wstring DistPath(const std::wstring& file_name);

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// A fresh folder below the temporary folder, with a non-ASCII name, removed
// with everything in it when the object goes.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::wstring& tag = L"t");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::string utf8() const { return WideToUtf8(path_); }

 private:
  std::wstring path_;
};

// Removes a file or a folder with all it holds; true when nothing is left.
bool RemoveTree(const std::wstring& path);
bool PathExists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool MakeDirs(const std::wstring& path);

// Polls `condition` until it holds or `timeout_ms` have passed; whether it
// held in the end.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeout_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  while (!condition()) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(20);
  }
  return true;
}

struct ProcessResult {
  DWORD exit_code = 0;
  bool timed_out = false;
  bool started = false;
  std::string output;  // standard output and standard error, as bytes
};

// Runs `exe` with the argument text `args` (appended after the quoted
// program path with one blank, unless empty) in `cwd` (empty: ours), waits
// at most `timeout_ms` and returns what it printed.  A process that does not
// end in time is terminated.
ProcessResult RunProcess(const std::wstring& exe, const std::wstring& args,
                         const std::wstring& cwd = L"", DWORD timeout_ms = 120000);

// Starts a process without waiting; the caller owns the handle.
HANDLE StartProcess(const std::wstring& exe, const std::wstring& args,
                    const std::wstring& cwd = L"", DWORD* pid = nullptr);

// A started child process that is terminated, if it still runs, when the
// object goes, so a failing test leaves nothing behind.
class ScopedProcess {
 public:
  ScopedProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd = L"");
  ~ScopedProcess();
  ScopedProcess(const ScopedProcess&) = delete;
  ScopedProcess& operator=(const ScopedProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  bool ended() const { return ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }

 private:
  DWORD pid_ = 0;
  HANDLE process_ = nullptr;
};

// Registry, 32-bit view as the programs see it.
bool SetRegString(HKEY root, const std::wstring& key, const std::wstring& name,
                  const std::wstring& value, DWORD type = REG_SZ);
bool SetRegDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
bool CreateRegKey(HKEY root, const std::wstring& key);
bool RegKeyExists(HKEY root, const std::wstring& key);
bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name);
// Removes a key tree; a missing key counts as removed.
bool DeleteRegTree(HKEY root, const std::wstring& key);

// The client's settings key, Software\Kivo\Client, removed from both hives
// when made and when gone; Software\Kivo is removed as well where it did
// not exist before.
class ScopedClientKey {
 public:
  ScopedClientKey();
  ~ScopedClientKey();
  ScopedClientKey(const ScopedClientKey&) = delete;
  ScopedClientKey& operator=(const ScopedClientKey&) = delete;

 private:
  bool machine_parent_existed_;
  bool user_parent_existed_;
};

}  // namespace kivo_test
