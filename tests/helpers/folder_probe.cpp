// Resolves the start-up folders before main, as the programs do, then
// answers queries given as arguments, one line each:
//   "probe: <query> = <value>"  or  "probe: <query> ! <exception text>".
// Queries: settings, app, install, data, temp, this, csidl=<n>,
// set-install-dir=<text> (writes the per-user setting, for cache tests),
// set-env=<name>=<value> (changes this process's environment).
// Its log lines share standard output, so their order shows what start-up
// did before main.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "support/client/client.h"
#include "support/client/folders.h"
#include "support/log/log.h"
#include "support/startup.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <shellapi.h>

namespace {

struct StartupObjects {
  StartupObjects() { kivo::ResolveStartupFolders(); }
};
StartupObjects g_startup_objects;

void Answer(const std::string& query, const std::string& value) {
  std::printf("probe: %s = %s\n", query.c_str(), value.c_str());
}

std::string OrNull(const char* text) { return text ? text : "(null)"; }

bool StartsWith(const std::wstring& text, const std::wstring& head) {
  return text.compare(0, head.size(), head) == 0;
}

void SetInstallDir(const std::wstring& value) {
  ktl::unique_hkey key;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kivo::kClientKeyPathW, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS) {
    return;
  }
  ::RegSetValueExW(key.get(), L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void Run(const std::wstring& wide_query) {
  const std::string query = Utf16ToUtf8(wide_query.c_str(), -1);
  try {
    if (wide_query == L"settings") {
      Answer(query, kivoGetUserSettingsPath());
    } else if (wide_query == L"app") {
      Answer(query, OrNull(kivoGetApplicationDir()));
    } else if (wide_query == L"install") {
      Answer(query, kivoGetInstallDir());
    } else if (wide_query == L"data") {
      Answer(query, kivoGetDataDir());
    } else if (wide_query == L"temp") {
      Answer(query, kivoGetTempDir());
    } else if (wide_query == L"this") {
      Answer(query, kivoGetThisFilename());
    } else if (StartsWith(wide_query, L"csidl=")) {
      Answer(query, GetFolderPath(std::stoi(wide_query.substr(6))));
    } else if (StartsWith(wide_query, L"set-install-dir=")) {
      SetInstallDir(wide_query.substr(16));
      Answer(query, "done");
    } else if (StartsWith(wide_query, L"set-env=")) {
      const std::wstring assignment = wide_query.substr(8);
      const size_t equals = assignment.find(L'=');
      if (equals == std::wstring::npos) throw std::invalid_argument("set-env needs name=value");
      ::SetEnvironmentVariableW(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str());
      Answer(query, "done");
    } else {
      Answer(query, "unknown query");
    }
  } catch (const std::exception& e) {
    std::printf("probe: %s ! %s\n", query.c_str(), e.what());
  }
}

}  // namespace

int main() {
  std::printf("probe: main\n");
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 1; argv != nullptr && i < argc; ++i) Run(argv[i]);
  ::LocalFree(argv);
  std::fflush(stdout);
  return 0;
}
