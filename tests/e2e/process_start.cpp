#include "e2e/process_start.h"

#include <winternl.h>

#include "support/win/proc_address.h"
#include "support/win/unique_handle.h"

namespace kivo_test {
namespace {

// Offsets in the 32-bit process environment block and its parameters.
constexpr size_t kPebProcessParameters = 0x10;
constexpr size_t kParamsCurrentDirectory = 0x24;
constexpr size_t kParamsCommandLine = 0x40;

struct RemoteUnicodeString {
  USHORT length;
  USHORT maximum_length;
  DWORD buffer;
};

bool ReadRemote(HANDLE process, DWORD address, void* out, size_t size) {
  SIZE_T read = 0;
  return ::ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), out,
                             size, &read) &&
         read == size;
}

bool ReadRemoteString(HANDLE process, DWORD address, std::wstring* out) {
  RemoteUnicodeString header = {};
  if (!ReadRemote(process, address, &header, sizeof(header))) return false;
  out->assign(header.length / sizeof(wchar_t), L'\0');
  return header.length == 0 || ReadRemote(process, header.buffer, &(*out)[0], header.length);
}

}  // namespace

ProcessStart ReadProcessStart(DWORD process_id) {
  ProcessStart start;
  const auto query = KTL_GET_PROC_ADDRESS(::GetModuleHandleW(L"ntdll.dll"), NtQueryInformationProcess);
  const ktl::unique_handle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
  if (!query || !process) return start;
  PROCESS_BASIC_INFORMATION basic = {};
  DWORD parameters = 0;
  if (query(process.get(), ProcessBasicInformation, &basic, sizeof(basic), nullptr) >= 0 &&
      ReadRemote(process.get(),
                 static_cast<DWORD>(reinterpret_cast<uintptr_t>(basic.PebBaseAddress)) + kPebProcessParameters,
                 &parameters, sizeof(parameters))) {
    start.read = ReadRemoteString(process.get(), parameters + kParamsCommandLine, &start.command_line) &&
                 ReadRemoteString(process.get(), parameters + kParamsCurrentDirectory, &start.current_directory);
  }
  return start;
}

}  // namespace kivo_test
