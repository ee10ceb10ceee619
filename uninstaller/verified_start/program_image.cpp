#include "uninstaller/verified_start/program_image.h"

#include "support/win/proc_address.h"

#include <winternl.h>

namespace kivo {
namespace {

// Where a 32-bit process environment block keeps the image base.
constexpr uintptr_t kPebImageBaseOffset = 8;

}  // namespace

std::optional<uintptr_t> ProcessImageBase(HANDLE process) {
  // Looked up at run time: ntdll exports it on every Windows, but the
  // import libraries leave it out.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query = KTL_GET_PROC_ADDRESS(ntdll, NtQueryInformationProcess);
  if (query == nullptr) return std::nullopt;
  PROCESS_BASIC_INFORMATION information = {};
  ULONG length = 0;
  if (query(process, ProcessBasicInformation, &information, sizeof(information), &length) < 0) return std::nullopt;
  uint32_t base = 0;
  SIZE_T read = 0;
  const auto* field = static_cast<const char*>(static_cast<void*>(information.PebBaseAddress)) + kPebImageBaseOffset;
  if (!::ReadProcessMemory(process, field, &base, sizeof(base), &read) || read != sizeof(base)) return std::nullopt;
  return base;
}

bool ProcessRunsImage(HANDLE process, const std::string& file) {
  const std::optional<uintptr_t> base = ProcessImageBase(process);
  if (!base) return false;
  const ImageMemoryReader read = [process](uintptr_t address, void* buffer, size_t size) {
    SIZE_T done = 0;
    const auto* remote = reinterpret_cast<const void*>(address);  // NOLINT(performance-no-int-to-ptr): an address in another process
    return ::ReadProcessMemory(process, remote, buffer, size, &done) != FALSE && done == size;
  };
  return ImageMatches(read, *base, file);
}

}  // namespace kivo
