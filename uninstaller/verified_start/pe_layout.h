// A 32-bit x86 image file read as the system maps it: its headers, its
// section table and its base relocations, from bytes that may be anything
// (every range is checked), with no system header, so that the parsing is
// fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

// One entry of the section table, as far as the mapping needs it.
struct PeSection {
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
};

// What the mapping needs of a well-formed image's headers.
struct PeLayout {
  size_t nt_offset = 0;
  uint32_t image_base = 0;
  uint32_t image_size = 0;
  uint32_t headers_size = 0;
  uint32_t directory_count = 0;  // NumberOfRvaAndSizes
  uint32_t relocations_rva = 0;
  uint32_t relocations_size = 0;
  std::vector<PeSection> sections;

  // Where the headers hold the image base, which a system that moves the
  // image may rewrite.
  size_t ImageBaseField() const;
};

// A section's bytes in memory: its size there, or, from a linker that
// leaves that out, its raw size.
uint32_t MappedSize(const PeSection& section);

// The headers and section table of a 32-bit x86 image, every range checked
// against the file and the image size: each section's raw data lies in the
// file, its mapped bytes in the image, after the headers; the section table
// lies in the headers.  False for anything else.
bool ReadPeLayout(const std::string& file, PeLayout* layout);

// The image as the system lays it out at its preferred base: the headers,
// then each section's raw data up to its mapped size, zeros elsewhere.
std::string LayOutImage(const std::string& file, const PeLayout& layout);

// Moves the laid-out image by `delta`, as the system does for an image
// placed away from its preferred base (nothing to do for 0).  False for a
// table that runs out of the image, a block that runs out of the table, a
// fixup of another kind than 32-bit or one that runs out of the image; the
// fixups before it are then applied.
bool RelocateImage(std::string* image, const PeLayout& layout, uint32_t delta);

// Reads `size` bytes of an image's memory at `address`; false when they
// cannot all be read.
using ImageMemoryReader = std::function<bool(uintptr_t address, void* buffer, size_t size)>;

// Whether the memory at `base` holds `file` as the system maps a 32-bit
// image there: its headers, and each section's bytes up to the section's
// size in memory (the raw data, then zeros), moved by the file's base
// relocations when `base` is not the preferred one.  Bytes of the file that
// are never mapped (a signature, say) are not compared.  A file that is no
// well-formed 32-bit x86 image never matches.
bool ImageMatches(const ImageMemoryReader& read, uintptr_t base, const std::string& file);

}  // namespace kivo
