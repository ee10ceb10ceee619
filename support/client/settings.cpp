/*
 * Looks a client setting up by its UTF-8 name, first in the machine's registry hive and then in
 * the user's, and hands the text back as UTF-8 in the caller's buffer. Each hive is read through a
 * fixed UTF-16 buffer and converted. A text that overflows the caller's buffer leaves as an
 * exception, which the last function turns into a result for callers that must go on.
 */
#include "support/client/settings.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/client/client.h"
#include "support/log/log.h"
#include "support/text/copy_to_buffer.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"

namespace {

// The raw data of one query: 256 UTF-16 code units.
constexpr size_t kQueryBufferUnits = 256;
constexpr size_t kQueryBufferBytes = kQueryBufferUnits * sizeof(wchar_t);

const char* HiveName(HKEY hive) { return hive == HKEY_CURRENT_USER ? "HKCU" : "HKLM"; }

}  // namespace

bool ReadClientKeyValue(HKEY hive, const wchar_t* name, char* out_value, size_t size) {
  const ktl::unique_hkey key = ktl::OpenKey(hive, kivo::kClientKeyPathW, KEY_QUERY_VALUE).key;
  if (!key) {
    LogPrintf("Error: could not open client registry key.");
    return false;
  }

  wchar_t data[kQueryBufferUnits];
  DWORD type = REG_NONE;
  // The caller's size also bounds the UTF-16 bytes asked for: 260 admits 130 units, and a longer
  // value fails the query and counts as not found.
  DWORD bytes = static_cast<DWORD>(std::min(size, kQueryBufferBytes));
  if (::RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  // REG_EXPAND_SZ is refused too, so no %NAME% part is ever expanded.
  if (type != REG_SZ) {
    LogPrintf("Error retrieving value for registry entry %s due to incorrect type: %d",
              Utf16ToUtf8(name, -1).c_str(), static_cast<int>(type));
    return false;
  }

  // The registry keeps whatever bytes the writer gave: the terminator may be
  // missing, or there may be text after an embedded one.
  const size_t units = std::min<size_t>(bytes / sizeof(wchar_t), kQueryBufferUnits);
  // With no terminator the search stops at `units`; an odd last byte is already dropped (7 bytes
  // give 3 units).
  const size_t length = std::find(data, data + units, L'\0') - data;
  const std::string text = Utf16ToUtf8(data, static_cast<int>(length));
  CopyToBuffer(out_value, out_value + size, text);
  LogPrintf("Found value %s for registry key %s in %s.", out_value, Utf16ToUtf8(name, -1).c_str(),
            HiveName(hive));
  return true;
}

bool kivoGetClientSetting(const char* name, char* out_value, size_t size) {
  if (out_value == nullptr) throw std::invalid_argument("Parameter out_value is null.");
  const kivo::WideString wide_name = Utf8ToUtf16(name, -1);
  std::memset(out_value, 0, size);
  // An empty machine value still counts as found and hides the user's; one of the wrong type does
  // not.
  if (ReadClientKeyValue(HKEY_LOCAL_MACHINE, wide_name.c_str(), out_value, size)) return true;
  return ReadClientKeyValue(HKEY_CURRENT_USER, wide_name.c_str(), out_value, size);
}

kivo::FittingSetting kivo::GetClientSettingThatFits(const char* name, char* out_value, size_t size) {
  FittingSetting setting;
  try {
    setting.found = kivoGetClientSetting(name, out_value, size);
  } catch (const std::overflow_error& e) {
    // An overflow in the machine hive ends the lookup before the user's is tried, and the buffer
    // goes back empty, with `found` not set by the call.
    std::memset(out_value, 0, size);
    setting.too_long = e.what();
  }
  return setting;
}
