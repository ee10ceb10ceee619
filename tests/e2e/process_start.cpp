/*
 * Follows pointers through another process's memory: its environment block leads to its process
 * parameters, which hold the command line and the current directory. A step that fails ends the
 * read with `read` still false, so a caller checks that flag before using the strings.
 */
#include "e2e/process_start.h"

#include <cstdint>
#include <optional>

#include "support/process/process_memory.h"
#include "support/win/unique_handle.h"

namespace kivo_test {
namespace {

// Offsets in the 32-bit process parameters.
constexpr uintptr_t kParamsCurrentDirectory = 0x24;
constexpr uintptr_t kParamsCommandLine = 0x40;

// Both lengths count bytes, so a length of 8 means 4 characters, and `buffer` is an address in the
// other process, not in this one.
struct RemoteUnicodeString {
  USHORT length;
  USHORT maximum_length;
  DWORD buffer;
};

bool ReadRemoteString(HANDLE process, uintptr_t address, std::wstring* out) {
  RemoteUnicodeString header = {};
  if (!kivo::ReadProcessBytes(process, address, &header, sizeof(header))) return false;
  out->assign(header.length / sizeof(wchar_t), L'\0');
  return header.length == 0 || kivo::ReadProcessBytes(process, header.buffer, &(*out)[0], header.length);
}

}  // namespace

ProcessStart ReadProcessStart(DWORD process_id) {
  ProcessStart start;
  const ktl::unique_handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
  if (!process) return start;
  const std::optional<uintptr_t> peb = kivo::ProcessEnvironmentBlock(process.get());
  if (!peb) return start;
  const std::optional<uint32_t> parameters =
      kivo::ReadProcessValue(process.get(), *peb + kivo::kPebProcessParametersOffset);
  if (!parameters) return start;
  // If only the second read fails, `command_line` is filled although `read` is false.
  start.read = ReadRemoteString(process.get(), *parameters + kParamsCommandLine, &start.command_line) &&
               ReadRemoteString(process.get(), *parameters + kParamsCurrentDirectory, &start.current_directory);
  return start;
}

}  // namespace kivo_test
