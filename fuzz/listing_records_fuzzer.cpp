// The folder listing's record walk on any bytes: the buffer sits in an
// exact-size heap block, so a read past it is caught, and the records given
// are exactly those of a plain walk of the chain: fixed fields and name in
// the buffer, each next offset leading forward into it, the walk ending at
// an offset of 0 (a whole chain) or at the first record that does not fit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "uninstaller/removal/listing_records.h"

namespace {

uint64_t Word(const uint8_t* p) {
  return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  std::vector<kivo::ListingRecord> records;
  const bool whole = kivo::ReadListingRecords(bytes.get(), size, &records);

  size_t index = 0;
  bool model_whole = false;
  for (uint64_t at = 0; at + 68 <= size; ++index) {
    const uint64_t length = Word(data + at + 60);
    if (at + 68 + length > size) break;
    fuzz::Check(index < records.size(), "a record that fits is given");
    const kivo::ListingRecord& r = records[index];
    fuzz::CheckSame(static_cast<long long>(r.name.size()), static_cast<long long>(length / 2), "name length");
    for (size_t i = 0; i < r.name.size(); ++i) {
      fuzz::CheckSame(r.name[i], data[at + 68 + 2 * i] | data[at + 69 + 2 * i] << 8, "name unit");
    }
    fuzz::CheckSame(r.attributes, static_cast<long long>(Word(data + at + 56)), "attributes");
    fuzz::CheckSame(r.ea_size, static_cast<long long>(Word(data + at + 64)), "extended attributes size or tag");
    const uint64_t next = Word(data + at);
    if (next == 0) {
      model_whole = true;
      ++index;
      break;
    }
    at += next;
  }
  fuzz::CheckSame(static_cast<long long>(records.size()), static_cast<long long>(index), "records given");
  fuzz::CheckSame(whole, model_whole, "whole chain");
  return 0;
}
