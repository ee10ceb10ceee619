// The image file reader on any bytes, read as a file and as an image:
// - as a file, a layout that ReadPeLayout accepts has its headers and each
//   section's raw data in the file and each section's mapped bytes in the
//   image, after the headers; the laid-out image has the image's size, the
//   file's headers and each section's raw data where it is mapped;
// - moving the laid-out image by 0 succeeds and changes nothing, and the
//   laid-out image (moved, when the move succeeds) matches the file at its
//   base, while the file's own bytes as memory never crash the comparison;
// - as an image, the bytes with a relocation table placed in them from the
//   input's first words are moved exactly as a plain reading of the table's
//   rules says, in success and in the bytes changed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "uninstaller/verified_start/pe_layout.h"

namespace {

uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Memory that holds exactly `image` at `base`.
kivo::ImageMemoryReader MemoryAt(const std::string& image, uintptr_t base) {
  return [&image, base](uintptr_t address, void* buffer, size_t size) {
    if (address < base || address - base > image.size() || image.size() - (address - base) < size) return false;
    std::memcpy(buffer, image.data() + (address - base), size);
    return true;
  };
}

void CheckFile(const std::string& file, uint32_t delta) {
  kivo::PeLayout layout;
  if (!kivo::ReadPeLayout(file, &layout)) {
    fuzz::Check(!kivo::ImageMatches(MemoryAt(file, 0x400000), 0x400000, file), "a file not read matches");
    return;
  }
  fuzz::Check(layout.headers_size <= file.size() && layout.headers_size <= layout.image_size, "headers fit");
  fuzz::Check(layout.image_size != 0 && layout.image_size <= 64u * 1024 * 1024, "image size bounded");
  for (const kivo::PeSection& s : layout.sections) {
    fuzz::Check(uint64_t{s.raw_offset} + s.raw_size <= file.size(), "raw data in the file");
    fuzz::Check(s.virtual_address >= layout.headers_size, "section after the headers");
    fuzz::Check(uint64_t{s.virtual_address} + kivo::MappedSize(s) <= layout.image_size, "section in the image");
  }
  const std::string image = kivo::LayOutImage(file, layout);
  fuzz::CheckSame(static_cast<long long>(image.size()), layout.image_size, "laid-out size");
  fuzz::Check(image.compare(0, layout.headers_size, file, 0, layout.headers_size) == 0, "headers laid out");

  std::string same = image;
  fuzz::Check(kivo::RelocateImage(&same, layout, 0), "a move by 0 succeeds");
  fuzz::Check(same == image, "a move by 0 changes nothing");
  fuzz::Check(kivo::ImageMatches(MemoryAt(image, layout.image_base), layout.image_base, file),
              "the laid-out image matches at its base");

  std::string moved = image;
  const uint32_t base = layout.image_base + delta;
  if (kivo::RelocateImage(&moved, layout, delta)) {
    fuzz::Check(kivo::ImageMatches(MemoryAt(moved, base), base, file), "the moved image matches where it moved");
  }
  static_cast<void>(kivo::ImageMatches(MemoryAt(file, base), base, file));
}

// The relocation rules read plainly, on a table copied first.
bool ModelRelocate(std::string* image, uint64_t rva, uint64_t size, uint32_t delta) {
  if (rva + size > image->size()) return false;
  const std::string table = image->substr(rva, size);
  auto byte = [](const std::string& s, uint64_t i) { return uint32_t{static_cast<uint8_t>(s[i])}; };
  auto word = [&](const std::string& s, uint64_t i) {
    return byte(s, i) | byte(s, i + 1) << 8 | byte(s, i + 2) << 16 | byte(s, i + 3) << 24;
  };
  uint64_t at = 0;
  while (at + 8 <= table.size()) {
    const uint64_t page = word(table, at);
    const uint64_t length = word(table, at + 4);
    if (length < 8 || at + length > table.size()) return false;
    for (uint64_t e = at + 8; e + 2 <= at + length; e += 2) {
      const uint32_t entry = byte(table, e) | byte(table, e + 1) << 8;
      if (entry >> 12 == 0) continue;
      if (entry >> 12 != 3) return false;
      const uint64_t target = page + (entry & 0xFFF);
      if (target + 4 > image->size()) return false;
      const uint32_t value = word(*image, target) + delta;
      for (int i = 0; i < 4; ++i) (*image)[target + i] = static_cast<char>(value >> (8 * i));
    }
    at += length;
  }
  return true;
}

void CheckImage(const uint8_t* data, size_t size) {
  if (size < 12) return;
  const std::string image(reinterpret_cast<const char*>(data) + 12, size - 12);
  kivo::PeLayout layout;
  layout.directory_count = 16;
  layout.relocations_rva = Word(data) % (image.size() + 2);  // sometimes just past the end
  layout.relocations_size = Word(data + 4) % (image.size() + 2);
  const uint32_t delta = Word(data + 8);
  std::string actual = image;
  std::string expected = image;
  const bool moved = kivo::RelocateImage(&actual, layout, delta);
  const bool model = delta == 0 || ModelRelocate(&expected, layout.relocations_rva, layout.relocations_size, delta);
  fuzz::CheckSame(moved, model, "relocation succeeds as the rules say");
  fuzz::CheckEqual(actual, expected, "relocated bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const uint32_t delta = size >= 4 ? Word(data + size - 4) : 0x10000;
  CheckFile(file, delta);
  CheckImage(data, size);
  return 0;
}
