// The temporary copy's folder name on any input:
// - the first eight bytes, as the random number the system's source gives
//   (little-endian), name a folder of the prefix and sixteen lower-case hex
//   digits that read back as the number, which has a copy folder's form;
// - any text has a copy folder's form exactly when it is as long as a name
//   and ends in sixteen ASCII hex digits; with the prefix and lower-case
//   digits it is the name of the number they spell.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "uninstaller/relocation/copy_name.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckNumber(const uint8_t* data, size_t size) {
  if (size < 8) return;
  uint64_t random = 0;
  for (int i = 7; i >= 0; --i) random = random << 8 | data[i];
  const std::string name = kivo::CopyFolderName(random);
  fuzz::CheckSame(static_cast<long long>(name.size()), 30, "name length");
  fuzz::Check(name.compare(0, 14, "kivoUninstall-") == 0, "prefix");
  uint64_t read = 0;
  for (size_t i = 14; i < name.size(); ++i) {
    fuzz::Check((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'), "lower-case digit");
    read = read << 4 | static_cast<uint64_t>(HexValue(name[i]));
  }
  fuzz::Check(read == random, "the digits spell the number");
  fuzz::Check(kivo::HasCopyFolderDigits(name), "a name drawn has the form");
}

void CheckText(const std::string& text) {
  bool form = text.size() == 30;
  for (size_t i = 14; form && i < text.size(); ++i) form = HexValue(text[i]) >= 0;
  fuzz::CheckSame(kivo::HasCopyFolderDigits(text), form, "form");
  if (!form || text.compare(0, 14, "kivoUninstall-") != 0) return;
  uint64_t number = 0;
  bool lower = true;
  for (size_t i = 14; i < text.size(); ++i) {
    lower = lower && !(text[i] >= 'A' && text[i] <= 'F');
    number = number << 4 | static_cast<uint64_t>(HexValue(text[i]));
  }
  if (lower) fuzz::CheckEqual(kivo::CopyFolderName(number), text, "the name of the number spelled");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckNumber(data, size);
  CheckText(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
