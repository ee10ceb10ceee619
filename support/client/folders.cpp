#include "support/client/folders.h"

#include <cstring>
#include <stdexcept>

#include <boost/system/system_error.hpp>

#include "support/client/client.h"
#include "support/client/settings.h"
#include "support/fs/file_util.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "support/win/win.h"

#include <shlobj.h>

namespace {

// Joined folder paths are built in buffers of this many bytes.
constexpr size_t kPathBufferSize = MAX_PATH;

// The cached texts live until the process ends; they are never freed, so
// that callers may keep the pointers.
const char* KeepForever(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The folders that this process's resolutions created, in the order made.
const char* g_made_folders[2] = {};

const char* Made(const char* path) {
  for (const char*& slot : g_made_folders) {
    if (slot == nullptr) return slot = path;
  }
  return path;
}

// root + leaf in a path buffer, each step cut (on bytes) to what fits.
void JoinTruncated(char (&path)[kPathBufferSize], const char* root, const char* leaf) {
  strncpy_s(path, sizeof(path), root, _TRUNCATE);
  strncat_s(path, sizeof(path), leaf, _TRUNCATE);
}

// A setting too long for its buffer would otherwise stop the program
// before its entry point; the folder takes its fallback instead.
bool ReadFolderSetting(const char* name, char (&value)[kPathBufferSize]) {
  const kivo::FittingSetting setting = kivo::GetClientSettingThatFits(name, value, sizeof(value));
  if (setting.too_long) LogPrintf("Ignoring registry entry %s: %s", name, setting.too_long->c_str());
  return setting.found;
}

const char* ResolveUserSettingsPath() {
  char value[kPathBufferSize];
  if (ReadFolderSetting(kivo::kUserSettingsPathValue, value) && value[0] != '\0') {
    return KeepForever(value);
  }
  return KeepForever(GetFolderPath(CSIDL_APPDATA));
}

// An empty root is no folder at all: joined with a leaf it would name a
// folder at the root of the current drive, which is another program's or
// no one's.
bool RootIsKnown(const char* root, const char* folder) {
  if (root[0] != '\0') return true;
  LogPrintf("No Kivo %s: the user settings root is not known (the shell gave no roaming folder).", folder);
  return false;
}

// Null when the folder is unavailable.
const char* ResolveApplicationDir() {
  if (!RootIsKnown(kivoGetUserSettingsPath(), "application directory")) return nullptr;
  char path[kPathBufferSize];
  JoinTruncated(path, kivoGetUserSettingsPath(), kivo::kApplicationDirLeaf);
  if (Utf8CreateDirectory(path) == 0) return Made(KeepForever(path));
  const DWORD cause = ::GetLastError();
  if (cause == kivo::kExistsCause) return KeepForever(path);
  if (cause == kivo::kParentMissingCause) {
    LogPrintf("Invalid path name to Kivo application directory: [%s]", path);
  }
  return nullptr;
}

// Empty, as an empty "InstallDir" is, when the shell gives no program
// files folder.
std::string ResolveInstallDir() {
  char value[kPathBufferSize];
  if (ReadFolderSetting(kivo::kInstallDirValue, value)) return value;
  if (const char* application_dir = kivoGetApplicationDir()) return application_dir;
  std::string program_files = GetFolderPath(CSIDL_PROGRAM_FILES);
  if (program_files.empty()) {
    LogPrintf("No Kivo install directory: the shell gave no program files folder.");
    return program_files;
  }
  return program_files + kivo::kProgramFilesLeaf;
}

// Empty, and nothing created, when the root is not known.
std::string ResolveDataDir() {
  if (!RootIsKnown(kivoGetUserSettingsPath(), "data directory")) return std::string();
  std::string path = std::string(kivoGetUserSettingsPath()) + kivo::kDataDirLeaf;
  if (Utf8CreateDirectory(path.c_str()) == 0) {
    Made(KeepForever(path));
  } else {
    const DWORD cause = ::GetLastError();
    if (cause != kivo::kExistsCause) LogPrintf("Invalid Data Directory location: [%s]", path.c_str());
  }
  return path;
}

const char* ResolveTempDir() {
  wchar_t system_path[MAX_PATH];
  const DWORD length = ::GetTempPathW(MAX_PATH, system_path);
  if (length != 0 && length < MAX_PATH) {
    return KeepForever(Utf16ToUtf8(system_path, static_cast<int>(length)));
  }
  // Empty too when the root is not known: no program makes its files in
  // that.
  if (!RootIsKnown(kivoGetUserSettingsPath(), "temporary directory")) return KeepForever(std::string());
  char path[kPathBufferSize];
  JoinTruncated(path, kivoGetUserSettingsPath(), kivo::kTempDirLeaf);
  return KeepForever(path);
}

}  // namespace

std::string GetFolderPath(int csidl) {
  wchar_t path[MAX_PATH] = {};
  const HRESULT result = ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  if (result == E_INVALIDARG) throw std::invalid_argument("GetFolderPath");
  // Other failures are not examined: the text the call left is the answer.
  return Utf16ToUtf8(path, static_cast<int>(wcsnlen(path, MAX_PATH)));
}

// Each folder is resolved on its first call only.  A resolution that raises
// caches nothing, so the next call tries again; any other result, an
// unavailable application folder too, is final.
const char* kivoGetUserSettingsPath() {
  static const char* const cached = ResolveUserSettingsPath();
  return cached;
}

const char* kivoGetApplicationDir() {
  static const char* const cached = ResolveApplicationDir();
  return cached;
}

std::string kivoGetInstallDir() {
  static const std::string cached = ResolveInstallDir();
  return cached;
}

std::string kivoGetDataDir() {
  static const std::string cached = ResolveDataDir();
  return cached;
}

const char* kivoGetTempDir() {
  static const char* const cached = ResolveTempDir();
  return cached;
}

std::string kivoGetThisFilename() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0) {
    const DWORD error = ::GetLastError();
    throw boost::system::system_error(static_cast<int>(error), boost::system::system_category(),
                                      "kivoGetThisFilename");
  }
  if (length == MAX_PATH && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    throw std::runtime_error("kivoGetThisFilename");
  }
  return Utf16ToUtf8(path, static_cast<int>(length));
}

void kivo::RemoveFoldersItMade() {
  for (const char* folder : g_made_folders) {
    if (folder == nullptr) continue;
    // RemoveDirectoryW removes an empty folder only, or a link itself,
    // never what a link leads to.
    ::RemoveDirectoryW(Utf8ToUtf16(folder).c_str());
  }
}
