// Stands in for the client program: copied into a scratch install folder as
// "kivo.exe", it appends what it was started with to "fake_client_record.txt"
// beside its own file and ends at once.  One record per start, in UTF-8:
//   args=<the command line after the program name and its one separator>
//   cwd=<the current directory>
//   program=<the program name at the start of the command line, unquoted>
#include <cstdio>
#include <string>

#include "support/text.h"
#include "support/win.h"

namespace {

constexpr wchar_t kRecordName[] = L"fake_client_record.txt";

std::string ToUtf8(const std::wstring& wide) {
  return Utf16ToUtf8(wide.data(), static_cast<int>(wide.size()));
}

// The program name ends at its closing quote, or unquoted at the first
// blank or tab, the way the runtime splits it off.
const wchar_t* AfterProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\'));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const wchar_t* line = ::GetCommandLineW();
  const wchar_t* args = AfterProgramName(line);
  std::wstring program(line, args);
  if (!program.empty() && program.front() == L'"') program.erase(0, 1);
  if (!program.empty() && program.back() == L'"') program.pop_back();
  if (*args == L' ') ++args;
  wchar_t cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, cwd);

  const std::string record =
      "args=" + ToUtf8(args) + "\ncwd=" + ToUtf8(cwd) + "\nprogram=" + ToUtf8(program) + "\n";
  FILE* file = _wfopen((OwnFolder() + L"\\" + kRecordName).c_str(), L"ab");
  if (file == nullptr) return 1;
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
  return 0;
}
