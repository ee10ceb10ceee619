// Reading the client's string settings from Software\Kivo\Client,
// machine-wide (HKEY_LOCAL_MACHINE, the 32-bit view) first, then per user.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "support/win/win.h"

// Reads the REG_SZ value `name` (UTF-8) into out_value[size] as UTF-8 text.
// The buffer is zero-filled first and stays all zeros when the value is
// found nowhere.  Throws std::invalid_argument for a null buffer (before any
// registry access) and lets CopyToBuffer's std::overflow_error pass.
bool kivoGetClientSetting(const char* name, char* out_value, size_t size);

// The same for one hive, with the name in UTF-16.
bool ReadClientKeyValue(HKEY hive, const wchar_t* name, char* out_value, size_t size);

namespace kivo {

struct FittingSetting {
  bool found = false;
  // The overflow's message when the value did not fit; none otherwise.
  std::optional<std::string> too_long;
};

// kivoGetClientSetting for a caller that must not stop on a long value: a
// value too long for its buffer counts as absent (the buffer all zeros,
// `found` false), and its reason is handed back for the caller's log line.
FittingSetting GetClientSettingThatFits(const char* name, char* out_value, size_t size);

}  // namespace kivo
