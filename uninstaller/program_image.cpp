#include "uninstaller/program_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "support/win/proc_address.h"

#include <winternl.h>

namespace kivo {
namespace {

// Where a 32-bit process environment block keeps the image base.
constexpr uintptr_t kPebImageBaseOffset = 8;
// Far above any program of ours; a bigger image is not one, and is not
// built in memory.
constexpr uint32_t kMaxImageSize = 64u * 1024 * 1024;

struct ImageLayout {
  size_t nt_offset = 0;
  IMAGE_NT_HEADERS32 headers = {};
  std::vector<IMAGE_SECTION_HEADER> sections;
};

template <typename T>
bool ReadAt(const std::string& bytes, uint64_t offset, T* out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(out, bytes.data() + offset, sizeof(T));
  return true;
}

// A section's bytes in memory: its size there, or, from a linker that
// leaves that out, its raw size.
uint32_t MappedSize(const IMAGE_SECTION_HEADER& section) {
  return section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
}

bool SectionFits(const IMAGE_SECTION_HEADER& section, const IMAGE_OPTIONAL_HEADER32& optional, size_t file_size) {
  const uint64_t raw_end = uint64_t{section.PointerToRawData} + section.SizeOfRawData;
  const uint64_t mapped_end = uint64_t{section.VirtualAddress} + MappedSize(section);
  return raw_end <= file_size && mapped_end <= optional.SizeOfImage && section.VirtualAddress >= optional.SizeOfHeaders;
}

// The headers and section table of a 32-bit x86 image, every range checked
// against the file and the image size.  The section table must lie in the
// headers, which are compared as a whole.
bool ReadLayout(const std::string& file, ImageLayout* layout) {
  IMAGE_DOS_HEADER dos = {};
  if (!ReadAt(file, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
  layout->nt_offset = static_cast<size_t>(dos.e_lfanew);
  IMAGE_NT_HEADERS32& nt = layout->headers;
  if (!ReadAt(file, layout->nt_offset, &nt)) return false;
  const IMAGE_OPTIONAL_HEADER32& optional = nt.OptionalHeader;
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.FileHeader.Machine != IMAGE_FILE_MACHINE_I386 ||
      optional.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    return false;
  }
  if (optional.SizeOfImage == 0 || optional.SizeOfImage > kMaxImageSize ||
      optional.SizeOfHeaders > optional.SizeOfImage || optional.SizeOfHeaders > file.size()) {
    return false;
  }
  uint64_t entry = layout->nt_offset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  layout->sections.resize(nt.FileHeader.NumberOfSections);
  for (IMAGE_SECTION_HEADER& section : layout->sections) {
    if (!ReadAt(file, entry, &section) || !SectionFits(section, optional, file.size())) return false;
    entry += sizeof(section);
  }
  return entry <= optional.SizeOfHeaders;
}

// The image as the system lays it out at its preferred base.
std::string LayOut(const std::string& file, const ImageLayout& layout) {
  std::string image(layout.headers.OptionalHeader.SizeOfImage, '\0');
  std::memcpy(image.data(), file.data(), layout.headers.OptionalHeader.SizeOfHeaders);
  for (const IMAGE_SECTION_HEADER& section : layout.sections) {
    const uint32_t size = std::min<uint32_t>(section.SizeOfRawData, MappedSize(section));
    std::memcpy(&image[section.VirtualAddress], file.data() + section.PointerToRawData, size);
  }
  return image;
}

// Moves the laid-out image by `delta`, as the system does for an image
// placed away from its preferred base.  A 32-bit x86 image knows only
// 32-bit fixups; any other kind means a file that is not one of ours.
bool Relocate(std::string* image, const ImageLayout& layout, uint32_t delta) {
  if (delta == 0) return true;
  const IMAGE_OPTIONAL_HEADER32& optional = layout.headers.OptionalHeader;
  if (optional.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_BASERELOC) return false;
  const IMAGE_DATA_DIRECTORY& directory = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  if (uint64_t{directory.VirtualAddress} + directory.Size > image->size()) return false;
  // Read from a copy, so that no fixup changes the table it comes from.
  const std::string table = image->substr(directory.VirtualAddress, directory.Size);
  uint64_t offset = 0;
  IMAGE_BASE_RELOCATION block = {};
  while (ReadAt(table, offset, &block)) {
    if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock > table.size() - offset) return false;
    const uint64_t entries_end = offset + block.SizeOfBlock;
    for (uint64_t at = offset + sizeof(block); at + sizeof(WORD) <= entries_end; at += sizeof(WORD)) {
      WORD entry = 0;
      ReadAt(table, at, &entry);
      const int kind = entry >> 12;
      if (kind == IMAGE_REL_BASED_ABSOLUTE) continue;
      if (kind != IMAGE_REL_BASED_HIGHLOW) return false;
      const uint64_t target = uint64_t{block.VirtualAddress} + (entry & 0x0FFF);
      uint32_t value = 0;
      if (!ReadAt(*image, target, &value)) return false;
      value += delta;
      std::memcpy(&(*image)[static_cast<size_t>(target)], &value, sizeof(value));
    }
    offset = entries_end;
  }
  return true;
}

bool ReadRegion(const ImageMemoryReader& read, uintptr_t base, uint32_t offset, uint32_t size, std::string* out) {
  out->assign(size, '\0');
  return size == 0 || read(base + offset, out->data(), size);
}

}  // namespace

bool ImageMatches(const ImageMemoryReader& read, uintptr_t base, const std::string& file) {
  ImageLayout layout;
  if (!ReadLayout(file, &layout)) return false;
  std::string image = LayOut(file, layout);
  const uint32_t preferred = layout.headers.OptionalHeader.ImageBase;
  if (!Relocate(&image, layout, static_cast<uint32_t>(base) - preferred)) return false;

  std::string memory;
  const uint32_t headers_size = layout.headers.OptionalHeader.SizeOfHeaders;
  if (!ReadRegion(read, base, 0, headers_size, &memory)) return false;
  // A system that moves an image may write the new base into its headers.
  const size_t base_field = layout.nt_offset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.ImageBase);
  uint32_t shown_base = 0;
  if (ReadAt(memory, base_field, &shown_base) && shown_base == static_cast<uint32_t>(base)) {
    std::memcpy(&image[base_field], &shown_base, sizeof(shown_base));
  }
  if (image.compare(0, headers_size, memory) != 0) return false;

  for (const IMAGE_SECTION_HEADER& section : layout.sections) {
    const uint32_t size = MappedSize(section);
    if (!ReadRegion(read, base, section.VirtualAddress, size, &memory)) return false;
    if (image.compare(section.VirtualAddress, size, memory) != 0) return false;
  }
  return true;
}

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
