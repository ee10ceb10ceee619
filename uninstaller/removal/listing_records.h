// The records a folder listing by handle fills a buffer with (the system's
// full directory information: fixed fields, then the name, each record
// giving the offset of the next), walked with every offset and length
// checked against the buffer, with no system header, so that the walk is
// fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

// The fixed fields' places: the next record's offset, then the index, four
// times, two sizes, and the fields read here; the name follows them.
inline constexpr size_t kListingNextField = 0;
inline constexpr size_t kListingAttributesField = 56;
inline constexpr size_t kListingNameLengthField = 60;
inline constexpr size_t kListingEaSizeField = 64;
inline constexpr size_t kListingNameField = 68;

struct ListingRecord {
  std::u16string name;  // the name's whole UTF-16 units (an odd last byte is left out)
  uint32_t attributes = 0;
  // The size of the entry's extended attributes, or, for a reparse point,
  // its reparse tag.
  uint32_t ea_size = 0;
};

// Appends the records of the `size` bytes at `bytes`, in their order: the
// first at 0, each next one NextEntryOffset further, up to a record whose
// NextEntryOffset is 0.  False, after the records that fit, when a record's
// fixed fields or name run past the end, or when an offset does not lead
// forward into the buffer: a chain that loops or leaves it ends there.
bool ReadListingRecords(const unsigned char* bytes, size_t size, std::vector<ListingRecord>* records);

}  // namespace kivo
