// Starting the programs that a benchmark measures, and the paths of the
// build tree they live in.
#pragma once

#include <string>

#include "support/unique_handle.h"
#include "support/win.h"

namespace bench {

struct Child {
  ktl::unique_handle process;
  DWORD pid = 0;
};

// Starts `exe` with the argument text `args` in `cwd` (empty: ours), with no
// handles inherited.  Fails the benchmark when the start fails.
Child Start(const std::wstring& exe, const std::wstring& args, const std::wstring& cwd = L"");

// Waits for the end and returns the exit code; fails after `timeout_ms`.
DWORD WaitExit(const Child& child, DWORD timeout_ms = 30000);

// "/a/b" of the Linux side as Wine's "Z:\a\b".
std::wstring ToWindowsPath(const std::string& unix_path);
// dist\<name> and <build>\bench\<name>.
std::wstring DistPath(const std::wstring& name);
std::wstring BenchPath(const std::wstring& name);
bool FileExists(const std::wstring& path);

std::string ReadFile(const std::wstring& path);
void WriteFileOrFail(const std::wstring& path, const std::string& bytes);

}  // namespace bench
