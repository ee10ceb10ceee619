// Stands in for the browser: registered as the handler of web addresses in
// the test prefix, it appends what it was started with to the file named by
// the environment variable KIVO_URL_RECORD, one record per start:
//   start
//   cwd <current directory>
//   arg <argument>          (one line per argument after the program name)
// Started directly as a program (not through a handler) it records a start
// without arguments, which shows that a path was run rather than opened.
// With KIVO_URL_RECORD_ANSI set it records the arguments as a browser with
// an ANSI entry point gets them: split from the command line in the system
// code page, where Windows has put a "best fit" for each character that the
// code page lacks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/text/text.h"
#include "support/win/win.h"

#include <shellapi.h>

namespace {

constexpr wchar_t kRecordVariable[] = L"KIVO_URL_RECORD";
constexpr wchar_t kAnsiVariable[] = L"KIVO_URL_RECORD_ANSI";

std::string AnsiToUtf8(const char* text) {
  std::wstring wide(static_cast<size_t>(::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
  if (!wide.empty()) wide.pop_back();  // the NUL
  return Utf16ToUtf8(wide);
}

std::string ArgumentLines() {
  std::string lines;
  if (::GetEnvironmentVariableW(kAnsiVariable, nullptr, 0) != 0) {
    for (int i = 1; i < __argc; ++i) lines += "arg " + AnsiToUtf8(__argv[i]) + "\n";
    return lines;
  }
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) lines += "arg " + Utf16ToUtf8(argv[i]) + "\n";
  ::LocalFree(argv);
  return lines;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t record_path[MAX_PATH * 2] = {};
  if (::GetEnvironmentVariableW(kRecordVariable, record_path, MAX_PATH * 2) == 0) return 3;
  wchar_t cwd[MAX_PATH * 2] = {};
  ::GetCurrentDirectoryW(MAX_PATH * 2, cwd);

  const std::string record = "start\ncwd " + Utf16ToUtf8(cwd) + "\n" + ArgumentLines();

  FILE* file = _wfopen(record_path, L"ab");
  if (!file) return 4;
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
  return 0;
}
