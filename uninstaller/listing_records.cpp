#include "uninstaller/listing_records.h"

namespace kivo {
namespace {

// The fixed fields' places: the next record's offset, then the index, four
// times, two sizes, and the fields read here; the name follows them.
constexpr size_t kNextEntryOffsetField = 0;
constexpr size_t kAttributesField = 56;
constexpr size_t kNameLengthField = 60;
constexpr size_t kEaSizeField = 64;
constexpr size_t kNameField = 68;

uint32_t U32At(const unsigned char* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

std::u16string NameAt(const unsigned char* bytes, size_t units) {
  std::u16string name(units, u'\0');
  for (size_t i = 0; i < units; ++i) name[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return name;
}

}  // namespace

bool ReadListingRecords(const unsigned char* bytes, size_t size, std::vector<ListingRecord>* records) {
  for (size_t offset = 0;;) {
    if (size - offset < kNameField) return false;
    const unsigned char* record = bytes + offset;
    const uint32_t name_length = U32At(record + kNameLengthField);
    if (name_length > size - offset - kNameField) return false;
    records->push_back(
        {NameAt(record + kNameField, name_length / 2), U32At(record + kAttributesField), U32At(record + kEaSizeField)});
    const uint32_t next = U32At(record + kNextEntryOffsetField);
    if (next == 0) return true;
    if (next > size - offset) return false;
    offset += next;
  }
}

}  // namespace kivo
