// The image file's headers, section table and base relocations read from
// bytes, on a small hand-made image and its malformed variants.
#include "uninstaller/verified_start/pe_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace kivo {
namespace {

// One section: the headers in the file's first 0x200 bytes, the section's
// 0x200 raw bytes after them, mapped at 0x1000 of a 0x2000-byte image
// preferred at 0x400000.  Its first word is an address that the one block
// of relocations (in the section, at 0x1100) moves.
constexpr size_t kNt = 0x40;
constexpr size_t kOptional = kNt + 24;
constexpr size_t kSectionTable = kOptional + 224;
constexpr size_t kRaw = 0x200;
constexpr uint32_t kSectionAddress = 0x1000;
constexpr uint32_t kTableAddress = 0x1100;
constexpr uint32_t kPreferredBase = 0x400000;
constexpr uint32_t kMovedAddress = kPreferredBase + 0x1010;

void Put16(std::string* bytes, size_t at, uint16_t value) { std::memcpy(&(*bytes)[at], &value, sizeof value); }
void Put32(std::string* bytes, size_t at, uint32_t value) { std::memcpy(&(*bytes)[at], &value, sizeof value); }
uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, &bytes[at], sizeof value);
  return value;
}

std::string SmallImage() {
  std::string file(0x400, '\0');
  Put16(&file, 0, 0x5A4D);
  Put32(&file, 0x3C, kNt);
  Put32(&file, kNt, 0x00004550);
  Put16(&file, kNt + 4, 0x014C);
  Put16(&file, kNt + 6, 1);
  Put16(&file, kNt + 20, 224);
  Put16(&file, kOptional, 0x010B);
  Put32(&file, kOptional + 28, kPreferredBase);
  Put32(&file, kOptional + 56, 0x2000);
  Put32(&file, kOptional + 60, 0x200);
  Put32(&file, kOptional + 92, 16);
  Put32(&file, kOptional + 96 + 5 * 8, kTableAddress);
  Put32(&file, kOptional + 96 + 5 * 8 + 4, 12);
  Put32(&file, kSectionTable + 8, 0x300);
  Put32(&file, kSectionTable + 12, kSectionAddress);
  Put32(&file, kSectionTable + 16, 0x200);
  Put32(&file, kSectionTable + 20, kRaw);
  Put32(&file, kRaw, kMovedAddress);
  const size_t table = kRaw + (kTableAddress - kSectionAddress);
  Put32(&file, table, kSectionAddress);
  Put32(&file, table + 4, 12);
  Put16(&file, table + 8, 0x3000);  // 32-bit, at the page's start
  Put16(&file, table + 10, 0x0000);  // padding
  return file;
}

TEST(PeLayoutTest, ReadsOnlyAWellFormedImage) {
  struct Case {
    const char* label;
    std::function<void(std::string*)> change;
    bool reads;
  };
  const Case cases[] = {
      {"as made", [](std::string*) {}, true},
      {"no MZ", [](std::string* f) { Put16(f, 0, 0x5A4E); }, false},
      {"shorter than the DOS header", [](std::string* f) { f->resize(0x3F); }, false},
      {"negative offset of the NT headers", [](std::string* f) { Put32(f, 0x3C, 0x80000000u); }, false},
      {"NT headers past the end", [](std::string* f) { Put32(f, 0x3C, 0x3F0); }, false},
      {"no PE signature", [](std::string* f) { Put32(f, kNt, 0x00004551); }, false},
      {"another machine", [](std::string* f) { Put16(f, kNt + 4, 0x8664); }, false},
      {"a 64-bit optional header", [](std::string* f) { Put16(f, kOptional, 0x020B); }, false},
      {"image size 0", [](std::string* f) { Put32(f, kOptional + 56, 0); }, false},
      {"image beyond 64 MB", [](std::string* f) { Put32(f, kOptional + 56, 64u * 1024 * 1024 + 1); }, false},
      {"headers larger than the image", [](std::string* f) { Put32(f, kOptional + 60, 0x2001); }, false},
      {"headers larger than the file", [](std::string* f) { Put32(f, kOptional + 60, 0x401); }, false},
      {"raw data past the end", [](std::string* f) { Put32(f, kSectionTable + 20, 0x201); }, false},
      {"raw offset wrapping past 4 GB", [](std::string* f) { Put32(f, kSectionTable + 20, 0xFFFFFF00u); }, false},
      {"mapped past the image", [](std::string* f) { Put32(f, kSectionTable + 8, 0x1001); }, false},
      {"mapped over the headers", [](std::string* f) { Put32(f, kSectionTable + 12, 0x1FF); }, false},
      {"section table past the headers", [](std::string* f) { Put32(f, kOptional + 60, 0x15F); }, false},
      {"section table ending the headers", [](std::string* f) { Put32(f, kOptional + 60, 0x160); }, true},
      {"more sections than the table holds", [](std::string* f) { Put16(f, kNt + 6, 0xFFFF); }, false},
      {"no sections", [](std::string* f) { Put16(f, kNt + 6, 0); }, true},
  };
  for (const Case& c : cases) {
    std::string file = SmallImage();
    c.change(&file);
    PeLayout layout;
    EXPECT_EQ(ReadPeLayout(file, &layout), c.reads) << c.label;
  }
}

TEST(PeLayoutTest, GivesTheHeadersAndSections) {
  const std::string file = SmallImage();
  PeLayout layout;
  ASSERT_TRUE(ReadPeLayout(file, &layout));
  EXPECT_EQ(layout.nt_offset, kNt);
  EXPECT_EQ(layout.image_base, kPreferredBase);
  EXPECT_EQ(layout.image_size, 0x2000u);
  EXPECT_EQ(layout.headers_size, 0x200u);
  EXPECT_EQ(layout.ImageBaseField(), kOptional + 28);
  ASSERT_EQ(layout.sections.size(), 1u);
  EXPECT_EQ(MappedSize(layout.sections[0]), 0x300u);
  const std::string image = LayOutImage(file, layout);
  ASSERT_EQ(image.size(), 0x2000u);
  EXPECT_EQ(image.substr(0, 0x200), file.substr(0, 0x200));
  EXPECT_EQ(image.substr(kSectionAddress, 0x200), file.substr(kRaw, 0x200));
  EXPECT_EQ(image.substr(kSectionAddress + 0x200), std::string(0x2000 - kSectionAddress - 0x200, '\0'));
}

TEST(PeLayoutTest, MappedSizeIsTheRawSizeWhenLeftOut) {
  PeSection section;
  section.raw_size = 0x200;
  EXPECT_EQ(MappedSize(section), 0x200u);
  section.virtual_size = 0x80;
  EXPECT_EQ(MappedSize(section), 0x80u);
}

TEST(PeLayoutTest, RelocationsMoveOnlyTheirWords) {
  struct Case {
    const char* label;
    std::function<void(std::string*)> change;
    uint32_t delta;
    bool relocates;
    uint32_t word;  // the section's first word afterwards
  };
  const size_t table = kRaw + (kTableAddress - kSectionAddress);
  const Case cases[] = {
      {"moved up", [](std::string*) {}, 0x10000, true, kMovedAddress + 0x10000},
      {"moved down, wrapping", [](std::string*) {}, 0u - 0x500000, true, kMovedAddress - 0x500000},
      {"not moved: nothing read", [=](std::string* f) { Put16(f, table + 8, 0xA000); }, 0, true, kMovedAddress},
      {"a padding entry only", [=](std::string* f) { Put16(f, table + 8, 0x0000); }, 0x10000, true, kMovedAddress},
      {"a 64-bit fixup", [=](std::string* f) { Put16(f, table + 8, 0xA000); }, 0x10000, false, kMovedAddress},
      {"a fixup past the image", [=](std::string* f) { Put32(f, table, 0x1FFD); }, 0x10000, false, kMovedAddress},
      {"a block shorter than its header", [=](std::string* f) { Put32(f, table + 4, 7); }, 0x10000, false,
       kMovedAddress},
      {"a block past the table", [=](std::string* f) { Put32(f, table + 4, 14); }, 0x10000, false, kMovedAddress},
      {"a table past the image", [](std::string* f) { Put32(f, kOptional + 96 + 5 * 8, 0x1FF8); }, 0x10000, false,
       kMovedAddress},
      {"no relocation directory", [](std::string* f) { Put32(f, kOptional + 92, 5); }, 0x10000, false,
       kMovedAddress},
      {"an empty table", [](std::string* f) { Put32(f, kOptional + 96 + 5 * 8 + 4, 0); }, 0x10000, true,
       kMovedAddress},
      {"a table too short for a block", [](std::string* f) { Put32(f, kOptional + 96 + 5 * 8 + 4, 7); }, 0x10000,
       true, kMovedAddress},
  };
  for (const Case& c : cases) {
    std::string file = SmallImage();
    c.change(&file);
    PeLayout layout;
    ASSERT_TRUE(ReadPeLayout(file, &layout)) << c.label;
    std::string image = LayOutImage(file, layout);
    const std::string before = image;
    EXPECT_EQ(RelocateImage(&image, layout, c.delta), c.relocates) << c.label;
    EXPECT_EQ(Get32(image, kSectionAddress), c.word) << c.label;
    image.replace(kSectionAddress, 4, before, kSectionAddress, 4);
    EXPECT_EQ(image, before) << c.label << ": another byte changed";
  }
}

// Memory that holds `image` at `base`, and nothing elsewhere.
ImageMemoryReader MemoryAt(const std::string& image, uintptr_t base) {
  return [&image, base](uintptr_t address, void* buffer, size_t size) {
    if (address < base || address - base > image.size() || image.size() - (address - base) < size) return false;
    std::memcpy(buffer, image.data() + (address - base), size);
    return true;
  };
}

TEST(PeLayoutTest, MatchesTheImageAsMappedAndMoved) {
  const std::string file = SmallImage();
  PeLayout layout;
  ASSERT_TRUE(ReadPeLayout(file, &layout));
  const std::string at_preferred = LayOutImage(file, layout);
  EXPECT_TRUE(ImageMatches(MemoryAt(at_preferred, kPreferredBase), kPreferredBase, file));

  constexpr uint32_t kMovedBase = 0x10000000;
  std::string moved = at_preferred;
  Put32(&moved, kSectionAddress, kMovedAddress - kPreferredBase + kMovedBase);
  EXPECT_TRUE(ImageMatches(MemoryAt(moved, kMovedBase), kMovedBase, file));
  Put32(&moved, kOptional + 28, kMovedBase);
  EXPECT_TRUE(ImageMatches(MemoryAt(moved, kMovedBase), kMovedBase, file)) << "with the new base in its headers";
  EXPECT_FALSE(ImageMatches(MemoryAt(at_preferred, kMovedBase), kMovedBase, file)) << "not relocated";

  std::string changed = at_preferred;
  changed[kSectionAddress + 0x250] = 1;  // in the section's zeros
  EXPECT_FALSE(ImageMatches(MemoryAt(changed, kPreferredBase), kPreferredBase, file));
  changed = at_preferred;
  changed[0x1F00] = 1;  // in no section
  EXPECT_TRUE(ImageMatches(MemoryAt(changed, kPreferredBase), kPreferredBase, file));
  const std::string headers_only = at_preferred.substr(0, 0x200);
  EXPECT_FALSE(ImageMatches(MemoryAt(headers_only, kPreferredBase), kPreferredBase, file)) << "unreadable section";
}

}  // namespace
}  // namespace kivo
