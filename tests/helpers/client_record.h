// What the stand-ins for the client program share: each start appends one
// record to "fake_client_record.txt" beside the program's own file, in
// UTF-8:
//   args=<the command line after the program name and its one separator>
//   args16=<the same, each UTF-16 unit as four hex digits, so that what
//           UTF-8 cannot hold (a lone surrogate) is recorded exactly too>
//   cwd=<the current directory>
//   program=<the program name at the start of the command line, unquoted>
//   state=<the KIVO_RESTART_STATE it was started with, empty when none>
#pragma once

#include <cstdio>
#include <string>

#include "common/command_line.h"
#include "support/client/client.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace kivo_helpers {

inline constexpr wchar_t kRecordName[] = L"fake_client_record.txt";
inline constexpr char kArgsKey[] = "args=";

// The arguments of this process: the command line after the program name
// and its one separator.
inline const wchar_t* OwnArguments() {
  const wchar_t* args = kivo_test::AfterProgramName(::GetCommandLineW());
  if (*args == L' ') ++args;
  return args;
}

inline std::string HexUnits(const wchar_t* text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (; *text != L'\0'; ++text) {
    const unsigned unit = static_cast<unsigned>(*text);
    for (int shift = 12; shift >= 0; shift -= 4) hex += kDigits[(unit >> shift) & 0xF];
  }
  return hex;
}

inline std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\'));
}

inline std::wstring RecordPath() { return OwnFolder() + L"\\" + kRecordName; }

inline std::wstring RestartState() {
  wchar_t state[256] = {};
  const DWORD length = ::GetEnvironmentVariableW(Utf8ToUtf16(kivo::kRestartStateVariable).c_str(), state, 256);
  return length < 256 ? std::wstring(state, length) : std::wstring();
}

// Appends this start's record; false when the record cannot be written.
inline bool RecordStart() {
  const wchar_t* line = ::GetCommandLineW();
  std::wstring program(line, kivo_test::AfterProgramName(line));
  if (!program.empty() && program.front() == L'"') program.erase(0, 1);
  if (!program.empty() && program.back() == L'"') program.pop_back();
  wchar_t cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, cwd);

  const std::string record = kArgsKey + Utf16ToUtf8(OwnArguments()) + "\nargs16=" + HexUnits(OwnArguments()) +
                             "\ncwd=" + Utf16ToUtf8(cwd) +
                             "\nprogram=" + Utf16ToUtf8(program) + "\nstate=" + Utf16ToUtf8(RestartState()) + "\n";
  FILE* file = _wfopen(RecordPath().c_str(), L"ab");
  if (file == nullptr) return false;
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
  return true;
}

}  // namespace kivo_helpers
