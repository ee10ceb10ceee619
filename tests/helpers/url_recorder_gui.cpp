// Stands in for the browser: registered as the handler of web addresses in
// the test prefix, it appends what it was started with to the file named by
// the environment variable KIVO_URL_RECORD, one record per start:
//   start
//   cwd <current directory>
//   arg <argument>          (one line per argument after the program name)
// Started directly as a program (not through a handler) it records a start
// without arguments, which shows that a path was run rather than opened.
#include <cstdio>
#include <string>

#include "support/text.h"
#include "support/win.h"

#include <shellapi.h>

namespace {

constexpr wchar_t kRecordVariable[] = L"KIVO_URL_RECORD";

std::string Utf8(const std::wstring& text) { return Utf16ToUtf8(text.c_str(), static_cast<int>(text.size())); }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t record_path[MAX_PATH * 2] = {};
  if (::GetEnvironmentVariableW(kRecordVariable, record_path, MAX_PATH * 2) == 0) return 3;
  wchar_t cwd[MAX_PATH * 2] = {};
  ::GetCurrentDirectoryW(MAX_PATH * 2, cwd);

  std::string record = "start\ncwd " + Utf8(cwd) + "\n";
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) record += "arg " + Utf8(argv[i]) + "\n";
  ::LocalFree(argv);

  FILE* file = _wfopen(record_path, L"ab");
  if (!file) return 4;
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
  return 0;
}
