#include "uninstaller/verified_start/pe_layout.h"

#include <algorithm>
#include <cstring>

#include "uninstaller/little_endian.h"

namespace kivo {
namespace {

// The file format's fixed places and values (32-bit images only).
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kDosNtOffsetField = 0x3C;
constexpr uint16_t kDosSignature = 0x5A4D;       // "MZ"
constexpr uint32_t kNtSignature = 0x00004550;     // "PE\0\0"
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kOptionalMagic32 = 0x010B;
// From the NT headers' start: the signature, then the file header.
constexpr size_t kFileHeaderOffset = 4;
constexpr size_t kMachineField = kFileHeaderOffset + 0;
constexpr size_t kSectionCountField = kFileHeaderOffset + 2;
constexpr size_t kOptionalSizeField = kFileHeaderOffset + 16;
constexpr size_t kOptionalHeaderOffset = kFileHeaderOffset + 20;
// From the optional header's start.
constexpr size_t kMagicField = 0;
constexpr size_t kImageBaseField = 28;
constexpr size_t kImageSizeField = 56;
constexpr size_t kHeadersSizeField = 60;
constexpr size_t kDirectoryCountField = 92;
constexpr size_t kDirectoriesField = 96;
constexpr size_t kDirectorySize = 8;
constexpr uint32_t kRelocationDirectory = 5;
// The whole of the NT headers with all sixteen directories: they must be in
// the file, whatever the optional header's stated size.
constexpr size_t kNtHeadersSize = kOptionalHeaderOffset + kDirectoriesField + 16 * kDirectorySize;
// A section table entry and the fields read from it.
constexpr size_t kSectionEntrySize = 40;
constexpr size_t kSectionVirtualSize = 8;
constexpr size_t kSectionVirtualAddress = 12;
constexpr size_t kSectionRawSize = 16;
constexpr size_t kSectionRawOffset = 20;
// A relocation block: its page, its size, then 16-bit entries of a kind
// (high four bits) and an offset into the page.
constexpr size_t kBlockHeaderSize = 8;
constexpr unsigned kFixupKindShift = 12;
constexpr uint16_t kFixupOffsetMask = 0x0FFF;
constexpr int kFixupAbsolute = 0;
constexpr int kFixupHighLow = 3;
// Far above any program of ours; a bigger image is not one, and is not
// built in memory.
constexpr uint32_t kMaxImageSize = 64u * 1024 * 1024;

bool Fits(const std::string& bytes, uint64_t offset, uint64_t size) {
  return offset <= bytes.size() && bytes.size() - offset >= size;
}

const unsigned char* BytesAt(const std::string& bytes, uint64_t offset) {
  return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

// Fields at offsets the caller has checked to lie in `bytes`.
uint16_t U16At(const std::string& bytes, uint64_t offset) { return LoadU16(BytesAt(bytes, offset)); }
uint32_t U32At(const std::string& bytes, uint64_t offset) { return LoadU32(BytesAt(bytes, offset)); }
void PutU32At(std::string* bytes, uint64_t offset, uint32_t value) {
  StoreU32(reinterpret_cast<unsigned char*>(bytes->data()) + offset, value);
}

bool SectionFits(const PeSection& section, const PeLayout& layout, size_t file_size) {
  const uint64_t raw_end = uint64_t{section.raw_offset} + section.raw_size;
  const uint64_t mapped_end = uint64_t{section.virtual_address} + MappedSize(section);
  return raw_end <= file_size && mapped_end <= layout.image_size && section.virtual_address >= layout.headers_size;
}

// The NT headers' fields at `nt`, which the caller has checked to lie in
// the file whole; false when they are not a 32-bit x86 image's.
bool ReadNtHeaders(const std::string& file, size_t nt, PeLayout* layout) {
  const size_t optional = nt + kOptionalHeaderOffset;
  if (U32At(file, nt) != kNtSignature || U16At(file, nt + kMachineField) != kMachineI386 ||
      U16At(file, optional + kMagicField) != kOptionalMagic32) {
    return false;
  }
  layout->image_base = U32At(file, optional + kImageBaseField);
  layout->image_size = U32At(file, optional + kImageSizeField);
  layout->headers_size = U32At(file, optional + kHeadersSizeField);
  layout->directory_count = U32At(file, optional + kDirectoryCountField);
  const size_t relocations = optional + kDirectoriesField + kRelocationDirectory * kDirectorySize;
  layout->relocations_rva = U32At(file, relocations);
  layout->relocations_size = U32At(file, relocations + 4);
  return layout->image_size != 0 && layout->image_size <= kMaxImageSize &&
         layout->headers_size <= layout->image_size && layout->headers_size <= file.size();
}

bool ReadRegion(const ImageMemoryReader& read, uintptr_t base, uint32_t offset, uint32_t size, std::string* out) {
  out->assign(size, '\0');
  return size == 0 || read(base + offset, out->data(), size);
}

}  // namespace

size_t PeLayout::ImageBaseField() const { return nt_offset + kOptionalHeaderOffset + kImageBaseField; }

uint32_t MappedSize(const PeSection& section) {
  return section.virtual_size != 0 ? section.virtual_size : section.raw_size;
}

bool ReadPeLayout(const std::string& file, PeLayout* layout) {
  if (!Fits(file, 0, kDosHeaderSize) || U16At(file, 0) != kDosSignature) return false;
  const auto nt_offset = static_cast<int32_t>(U32At(file, kDosNtOffsetField));
  if (nt_offset < 0) return false;
  layout->nt_offset = static_cast<size_t>(nt_offset);
  if (!Fits(file, layout->nt_offset, kNtHeadersSize) || !ReadNtHeaders(file, layout->nt_offset, layout)) return false;
  uint64_t entry = layout->nt_offset + kOptionalHeaderOffset + U16At(file, layout->nt_offset + kOptionalSizeField);
  layout->sections.resize(U16At(file, layout->nt_offset + kSectionCountField));
  for (PeSection& section : layout->sections) {
    if (!Fits(file, entry, kSectionEntrySize)) return false;
    section.virtual_size = U32At(file, entry + kSectionVirtualSize);
    section.virtual_address = U32At(file, entry + kSectionVirtualAddress);
    section.raw_size = U32At(file, entry + kSectionRawSize);
    section.raw_offset = U32At(file, entry + kSectionRawOffset);
    if (!SectionFits(section, *layout, file.size())) return false;
    entry += kSectionEntrySize;
  }
  return entry <= layout->headers_size;
}

std::string LayOutImage(const std::string& file, const PeLayout& layout) {
  std::string image(layout.image_size, '\0');
  std::memcpy(image.data(), file.data(), layout.headers_size);
  for (const PeSection& section : layout.sections) {
    const uint32_t size = std::min(section.raw_size, MappedSize(section));
    std::memcpy(&image[section.virtual_address], file.data() + section.raw_offset, size);
  }
  return image;
}

// A 32-bit x86 image knows only 32-bit fixups; any other kind means a file
// that is not one of ours.
bool RelocateImage(std::string* image, const PeLayout& layout, uint32_t delta) {
  if (delta == 0) return true;
  if (layout.directory_count <= kRelocationDirectory) return false;
  if (uint64_t{layout.relocations_rva} + layout.relocations_size > image->size()) return false;
  // Read from a copy, so that no fixup changes the table it comes from.
  const std::string table = image->substr(layout.relocations_rva, layout.relocations_size);
  for (uint64_t offset = 0; Fits(table, offset, kBlockHeaderSize);) {
    const uint32_t page = U32At(table, offset);
    const uint32_t block_size = U32At(table, offset + 4);
    if (block_size < kBlockHeaderSize || block_size > table.size() - offset) return false;
    const uint64_t entries_end = offset + block_size;
    for (uint64_t at = offset + kBlockHeaderSize; at + 2 <= entries_end; at += 2) {
      const uint16_t entry = U16At(table, at);
      const int kind = entry >> kFixupKindShift;
      if (kind == kFixupAbsolute) continue;
      if (kind != kFixupHighLow) return false;
      const uint64_t target = uint64_t{page} + (entry & kFixupOffsetMask);
      if (!Fits(*image, target, 4)) return false;
      PutU32At(image, target, U32At(*image, target) + delta);
    }
    offset = entries_end;
  }
  return true;
}

bool ImageMatches(const ImageMemoryReader& read, uintptr_t base, const std::string& file) {
  PeLayout layout;
  if (!ReadPeLayout(file, &layout)) return false;
  std::string image = LayOutImage(file, layout);
  if (!RelocateImage(&image, layout, static_cast<uint32_t>(base) - layout.image_base)) return false;

  std::string memory;
  if (!ReadRegion(read, base, 0, layout.headers_size, &memory)) return false;
  // A system that moves an image may write the new base into its headers.
  const size_t base_field = layout.ImageBaseField();
  if (Fits(memory, base_field, 4) && U32At(memory, base_field) == static_cast<uint32_t>(base)) {
    PutU32At(&image, base_field, static_cast<uint32_t>(base));
  }
  if (image.compare(0, layout.headers_size, memory) != 0) return false;

  for (const PeSection& section : layout.sections) {
    const uint32_t size = MappedSize(section);
    if (!ReadRegion(read, base, section.virtual_address, size, &memory)) return false;
    if (image.compare(section.virtual_address, size, memory) != 0) return false;
  }
  return true;
}

}  // namespace kivo
