/*
 * Walks a listing buffer record by record, turning unaligned little-endian bytes into names and
 * fields and checking each length against the bytes left before it is used.
 */
#include "uninstaller/removal/listing_records.h"

#include "uninstaller/little_endian.h"

namespace kivo {
namespace {

std::u16string NameAt(const unsigned char* bytes, size_t units) {
  std::u16string name(units, u'\0');
  for (size_t i = 0; i < units; ++i) name[i] = static_cast<char16_t>(LoadU16(bytes + 2 * i));
  return name;
}

}  // namespace

bool ReadListingRecords(const unsigned char* bytes, size_t size, std::vector<ListingRecord>* records) {
  for (size_t offset = 0;;) {
    if (size - offset < kListingNameField) return false;
    const unsigned char* record = bytes + offset;
    const uint32_t name_length = LoadU32(record + kListingNameLengthField);
    // The check above keeps this subtraction from wrapping: with 100 bytes left, a name may take
    // at most 32.
    if (name_length > size - offset - kListingNameField) return false;
    records->push_back({NameAt(record + kListingNameField, name_length / 2), LoadU32(record + kListingAttributesField),
                        LoadU32(record + kListingEaSizeField)});
    const uint32_t next = LoadU32(record + kListingNextField);
    if (next == 0) return true;
    // An offset equal to the bytes left passes here, but the next round finds no room and fails.
    if (next > size - offset) return false;
    offset += next;
  }
}

}  // namespace kivo
