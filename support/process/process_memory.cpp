#include "support/process/process_memory.h"

#include "support/win/proc_address.h"

#include <winternl.h>

namespace kivo {

std::optional<uintptr_t> ProcessEnvironmentBlock(HANDLE process) {
  // Looked up at run time: ntdll exports it on every Windows, but the
  // import libraries leave it out.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = KTL_GET_PROC_ADDRESS(ntdll, NtQueryInformationProcess);
  if (query == nullptr) return std::nullopt;
  PROCESS_BASIC_INFORMATION information = {};
  ULONG length = 0;
  if (query(process, ProcessBasicInformation, &information, sizeof(information), &length) < 0) return std::nullopt;
  return reinterpret_cast<uintptr_t>(information.PebBaseAddress);
}

bool ReadProcessBytes(HANDLE process, uintptr_t address, void* out, size_t size) {
  SIZE_T done = 0;
  const auto* remote = reinterpret_cast<const void*>(address);  // NOLINT(performance-no-int-to-ptr): an address in another process
  return ::ReadProcessMemory(process, remote, out, size, &done) != FALSE && done == size;
}

std::optional<uint32_t> ReadProcessValue(HANDLE process, uintptr_t address) {
  uint32_t value = 0;
  if (!ReadProcessBytes(process, address, &value, sizeof(value))) return std::nullopt;
  return value;
}

}  // namespace kivo
