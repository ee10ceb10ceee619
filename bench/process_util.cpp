/*
 * Starts child programs and waits for them, turns Unix paths of the build tree into Windows ones,
 * and reads and writes whole files for the benchmarks. Start hands back a Child that owns the
 * process handle, and WaitExit needs that handle still open. A failed start, wait or write goes to
 * Fail, while ReadFile answers a file it cannot open with an empty string.
 */
#include "bench/process_util.h"

#include <vector>

#include "bench/harness.h"

namespace bench {

Child Start(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd) {
  std::wstring command = L"\"" + exe + L"\"";
  if (!args.empty()) command += L" " + args;
  // CreateProcessW may write into its command line, so it gets a mutable copy, with the terminator
  // that the iterator range leaves out.
  std::vector<wchar_t> buffer(command.begin(), command.end());
  buffer.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &info)) {
    Fail("cannot start " + Narrow(exe));
  }
  ::CloseHandle(info.hThread);
  Child child;
  // The Child now owns this handle; while it stays open, Windows does not give the pid to another
  // process.
  child.process.reset(info.hProcess);
  child.pid = info.dwProcessId;
  return child;
}

DWORD WaitExit(const Child& child, DWORD timeout_ms) {
  if (::WaitForSingleObject(child.process.get(), timeout_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.process.get(), 1);
    Fail("a child did not end in time");
  }
  DWORD code = 0;
  ::GetExitCodeProcess(child.process.get(), &code);
  return code;
}

std::wstring ToWindowsPath(const std::string& unix_path) {
  std::wstring out = L"Z:" + Widen(unix_path);
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

std::wstring DistPath(const std::wstring& name) { return ToWindowsPath(KIVO_DIST_DIR) + L"\\" + name; }
std::wstring BenchPath(const std::wstring& name) {
  return ToWindowsPath(KIVO_BUILD_DIR) + L"\\bench\\" + name;
}

bool FileExists(const std::wstring& path) {
  // A directory has attributes too, so it counts as existing.
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFile(const std::wstring& path) {
  ktl::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

void WriteFileOrFail(const std::wstring& path, const std::string& bytes) {
  ktl::unique_hfile file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file || !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    Fail("cannot write " + Narrow(path));
  }
}

}  // namespace bench
