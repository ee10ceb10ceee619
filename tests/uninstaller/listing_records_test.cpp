// The folder listing's records walked from their bytes: well-formed chains
// and chains whose offsets or lengths do not hold.
#include "uninstaller/removal/listing_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kivo {
namespace {

constexpr size_t kNameOffset = 68;

struct Record {
  uint32_t next;
  uint32_t attributes;
  uint32_t name_length;  // in bytes
  uint32_t ea_size;
  std::u16string name;
};

void Put32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// The records one after the other, each at the offset the previous one's
// `next` gives (or right after it when that is 0), the buffer cut at `size`.
std::string Buffer(const std::vector<Record>& records, size_t size) {
  std::string bytes(size + 0x200, '\0');
  size_t at = 0;
  for (const Record& r : records) {
    Put32(&bytes, at, r.next);
    Put32(&bytes, at + 56, r.attributes);
    Put32(&bytes, at + 60, r.name_length);
    Put32(&bytes, at + 64, r.ea_size);
    for (size_t i = 0; i < r.name.size(); ++i) {
      bytes[at + kNameOffset + 2 * i] = static_cast<char>(r.name[i] & 0xFF);
      bytes[at + kNameOffset + 2 * i + 1] = static_cast<char>(r.name[i] >> 8);
    }
    at += r.next;
  }
  bytes.resize(size);
  return bytes;
}

TEST(ListingRecordsTest, WalksTheChainWithinTheBuffer) {
  struct Case {
    const char* label;
    std::vector<Record> records;
    size_t size;
    bool whole;
    std::vector<std::u16string> names;
  };
  const Case cases[] = {
      {"one record", {{0, 0x10, 2, 0, u"."}}, 72, true, {u"."}},
      {"a chain of three", {{72, 0x10, 2, 0, u"."}, {72, 0x10, 4, 0, u".."}, {0, 0x20, 6, 0, u"a\u00e9b"}}, 218, true,
       {u".", u"..", u"a\u00e9b"}},
      {"an empty name", {{0, 0x20, 0, 0, u""}}, 68, true, {u""}},
      {"an odd name length drops the last byte", {{0, 0x20, 5, 0, u"abc"}}, 73, true, {u"ab"}},
      {"the name running past the end", {{0, 0x20, 6, 0, u"abc"}}, 73, false, {}},
      {"the fixed fields cut short", {{0, 0x20, 0, 0, u""}}, 67, false, {}},
      {"an empty buffer", {}, 0, false, {}},
      {"a name length near 4 GB", {{0, 0x20, 0xFFFFFFFEu, 0, u""}}, 0x100, false, {}},
      {"the next offset past the end", {{0x101, 0x20, 2, 0, u"a"}}, 0x100, false, {u"a"}},
      {"the next offset at the end", {{0x100, 0x20, 2, 0, u"a"}}, 0x100, false, {u"a"}},
      {"the next offset near 4 GB", {{0xFFFFFFF8u, 0x20, 2, 0, u"a"}}, 0x100, false, {u"a"}},
      {"records that overlap", {{4, 0x20, 0, 0, u""}, {0, 0, 0, 0, u""}}, 72, true, {u"", u""}},
  };
  for (const Case& c : cases) {
    const std::string bytes = Buffer(c.records, c.size);
    std::vector<ListingRecord> read;
    EXPECT_EQ(ReadListingRecords(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &read), c.whole)
        << c.label;
    std::vector<std::u16string> names;
    for (const ListingRecord& r : read) names.push_back(r.name);
    EXPECT_EQ(names, c.names) << c.label;
  }
}

TEST(ListingRecordsTest, GivesTheAttributesAndTheTagField) {
  const std::string bytes = Buffer({{72, 0x410, 2, 0xA000000C, u"j"}, {0, 0x20, 2, 0x40, u"f"}}, 144);
  std::vector<ListingRecord> read;
  ASSERT_TRUE(ReadListingRecords(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].attributes, 0x410u);
  EXPECT_EQ(read[0].ea_size, 0xA000000Cu);
  EXPECT_EQ(read[1].attributes, 0x20u);
  EXPECT_EQ(read[1].ea_size, 0x40u);
}

}  // namespace
}  // namespace kivo
