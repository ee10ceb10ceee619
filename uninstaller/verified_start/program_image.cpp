#include "uninstaller/verified_start/program_image.h"

#include "support/process/process_memory.h"

namespace kivo {

std::optional<uintptr_t> ProcessImageBase(HANDLE process) {
  const std::optional<uintptr_t> peb = ProcessEnvironmentBlock(process);
  if (!peb) return std::nullopt;
  const std::optional<uint32_t> base = ReadProcessValue(process, *peb + kPebImageBaseOffset);
  if (!base) return std::nullopt;
  return *base;
}

bool ProcessRunsImage(HANDLE process, const std::string& file) {
  const std::optional<uintptr_t> base = ProcessImageBase(process);
  if (!base) return false;
  const ImageMemoryReader read = [process](uintptr_t address, void* buffer, size_t size) {
    return ReadProcessBytes(process, address, buffer, size);
  };
  return ImageMatches(read, *base, file);
}

}  // namespace kivo
