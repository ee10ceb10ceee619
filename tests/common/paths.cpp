#include "common/paths.h"

#include "support/text/text.h"
#include "support/win/win.h"

namespace kivo_test {

std::wstring ToWindowsPath(const std::string& unix_path) {
  std::wstring out = L"Z:" + Utf8ToUtf16(unix_path);
  for (auto& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

std::wstring BuildDir() { return ToWindowsPath(KIVO_BUILD_DIR); }
std::wstring HelperPath(const std::wstring& name) { return BuildDir() + L"\\helpers\\" + name + L".exe"; }
std::wstring DistPath(const std::wstring& file_name) {
  return ToWindowsPath(KIVO_DIST_DIR) + L"\\" + file_name;
}

std::wstring TempFolder() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  return temp;
}

std::wstring ScratchName(const std::wstring& tag) {
  static LONG counter = 0;
  // The increment returns the new value, so concurrent threads get different numbers and the first
  // name ends in "_1".
  return L"kivo_" + tag + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(::InterlockedIncrement(&counter));
}

}  // namespace kivo_test
