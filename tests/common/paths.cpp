#include "common/paths.h"

#include "support/win/win.h"

namespace kivo_test {

std::wstring Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr,
                        nullptr);
  return out;
}

std::wstring ToWindowsPath(const std::string& unix_path) {
  std::wstring out = L"Z:" + Utf8ToWide(unix_path);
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
  return L"kivo_" + tag + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(::InterlockedIncrement(&counter));
}

}  // namespace kivo_test
