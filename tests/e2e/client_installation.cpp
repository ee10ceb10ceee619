/*
 * Seeds a simulated client installation in the registry and the file system and takes it away
 * again when the object goes. Seeding fills one list of items, and the rest works from that list:
 * the queries filter it by owner or by what still exists, and removal walks it backwards. Two more
 * scoped objects redirect the URL handlers and the shell folder paths, and write the saved values
 * back on destruction. The raw registry helpers at the top serve all of them and the reader of
 * pending file renames.
 */
#include "e2e/client_installation.h"

#include <shlobj.h>

#include "helpers/dialog_driver.h"
#include "support/client.h"

namespace kivo_test {
namespace {

constexpr wchar_t kSessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenamesValue[] = L"PendingFileRenameOperations";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kClientKey[] = L"Software\\Kivo\\Client";
// Two minutes is the longest a fake client lives if nothing stops it; the destructor normally ends
// it sooner.
constexpr DWORD kClientSleepMs = 120000;

std::wstring Wide(const char* text) { return Utf8ToWide(text); }

// The leaf starts with a backslash, so it can be appended as it is both to the folder's path and
// to the label, as in AppData\Kivo.
struct SpecialTarget {
  const wchar_t* label;
  int csidl;
  const wchar_t* leaf;
};

// What the client's installer puts into the special folders.
constexpr SpecialTarget kSpecialTargets[] = {
    {L"Desktop", CSIDL_DESKTOPDIRECTORY, L"\\Kivo.lnk"},
    {L"AppData", CSIDL_APPDATA, L"\\Kivo"},
    {L"CommonAppData", CSIDL_COMMON_APPDATA, L"\\Kivo"},
    {L"Programs", CSIDL_PROGRAMS, L"\\Kivo"},
    {L"CommonPrograms", CSIDL_COMMON_PROGRAMS, L"\\Kivo"},
    {L"ProgramFiles", CSIDL_PROGRAM_FILES, L"\\Kivo"},
};

// The client's registrations: key paths below HKEY_CURRENT_USER.
const wchar_t* const kClientKeys[] = {
    L"Software\\Classes\\Kivo",
    L"Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo",
    L"Software\\Classes\\.kivo",
    L"Software\\Classes\\Kivo.Content",
    L"Software\\Kivo\\Client",
    L"Software\\Kivo",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kivo",
    L"Software\\Classes\\AppID\\npKivoDetection.dll",
    L"Software\\Classes\\AppID\\{5C2E9A41-7D0B-4E83-A6F2-1B94D07C3E58}",
    L"Software\\Classes\\Tandrel.KivoDetection",
    L"Software\\Classes\\Tandrel.KivoDetection.1",
    L"Software\\Classes\\MIME\\Database\\Content Type\\application/x-kivodetection",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
    nullptr,  // the Mozilla-style plug-in, with the client's plug-in id
    L"Software\\Classes\\CLSID\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}",
};

// Deeper keys and values inside some of them, so that whole trees go.
struct Inner {
  const wchar_t* key;
  // Empty for the key's default value.
  const wchar_t* name;
  const wchar_t* value;
};
// These are not items of their own: each lies in or below a key of kClientKeys and goes when that
// tree is deleted.
const Inner kInnerValues[] = {
    {L"Software\\Classes\\Kivo\\shell\\open\\command", L"", L"\"kivo.exe\" \"%1\""},
    {L"Software\\Classes\\.kivo", L"", L"Kivo"},
    {L"Software\\Classes\\Mime\\Database\\Content Type\\application/x-kivo", L"Extension", L".kivo"},
    {L"Software\\Kivo", L"Version", L"1.0"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kivo", L"DisplayName", L"Kivo"},
    {L"Software\\Classes\\Tandrel.KivoDetection\\CLSID", L"", L"{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}"},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}"
     L"\\iexplore",
     L"Count", L"3"},
    {L"Software\\Classes\\CLSID\\{a93f15c2-6e07-4b8d-81f4-d2c60e7b9a34}\\InprocServer32", L"", L"npKivo.dll"},
};

// Other programs' things beside the client's.
const wchar_t* const kOtherKeys[] = {L"Software\\Classes\\.otherapp", L"Software\\OtherVendor"};

// Reads a value of any type as raw bytes. A missing key or value leaves `present` false, which
// lets the caller tell it from a value that exists but is empty. `type` is not written when the
// key cannot be opened, so callers initialize it.
std::vector<BYTE> ReadValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD* type, bool* present) {
  std::vector<BYTE> data;
  *present = false;
  HKEY h = nullptr;
  if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return data;
  DWORD size = 0;
  // The first query, without a buffer, only asks for the size; the second fetches the bytes, and
  // the resize after it fits the vector to the size it reported.
  if (::RegQueryValueExW(h, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size);
    *present = ::RegQueryValueExW(h, name, nullptr, type, data.data(), &size) == ERROR_SUCCESS;
    data.resize(size);
  }
  ::RegCloseKey(h);
  return data;
}

// The counterpart of ReadValue for putting a saved state back: a value that was not there before
// is deleted, not written as empty.
void WriteValue(HKEY root, const wchar_t* key, const wchar_t* name, bool present, DWORD type,
                const std::vector<BYTE>& data) {
  HKEY h = nullptr;
  if (::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS) return;
  if (present) {
    ::RegSetValueExW(h, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  } else {
    ::RegDeleteValueW(h, name);
  }
  ::RegCloseKey(h);
}

}  // namespace

std::wstring ClientInstallation::SpecialFolder(int csidl) {
  // The buffer starts zeroed, so a failed call gives an empty string. The create flag makes a
  // folder that does not exist yet.
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring ClientInstallation::TemporaryCopyPath() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its result with a backslash, so none is added here.
  return std::wstring(temp) + L"kivoUninstall.exe";
}

ClientInstallation::ClientInstallation() : root_(L"e2e") {
  // The name contains a space and Cyrillic letters, so every path below the install folder has
  // them too.
  install_dir_ = root_.path() + L"\\Kivo \x041A\x043B\x0438\x0435\x043D\x0442";
  settings_root_ = root_.path() + L"\\profile";
  bin_dir_ = root_.path() + L"\\bin";
  // A conflict is only noted in error_. Construction still goes on to save the pending renames and
  // to seed, so the destructor has the same work to do in either case.
  if (RegKeyExists(HKEY_LOCAL_MACHINE, kClientKey)) {
    error_ = L"HKLM\\Software\\Kivo\\Client exists and would hide the seeded settings";
  } else if (HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, kivo::kClientMutexName)) {
    ::CloseHandle(mutex);
    error_ = L"the client's mutex is held by a process left from elsewhere";
  }
  // The uninstaller schedules its own deletion for the whole prefix.
  DWORD type = 0;
  // Saved before any uninstaller can run. The type is not kept, because the destructor writes the
  // value back as REG_MULTI_SZ.
  pending_ = ReadValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenamesValue, &type, &had_pending_);
  Seed();
}

ClientInstallation::~ClientInstallation() {
  // Clients are stopped before the files go, since Windows does not delete the image of a running
  // program. TerminateProcess only starts the ending, hence the wait before the handle is closed.
  for (HANDLE client : clients_) {
    ::TerminateProcess(client, 1);
    ::WaitForSingleObject(client, 5000);
    ::CloseHandle(client);
  }
  const std::wstring copy = TemporaryCopyPath();
  // The temporary copy gets 30 s to finish by itself; only then are the processes running from
  // that path killed, so that the file can be deleted.
  if (!WaitUntilNoProcess(copy, 30000)) {
    for (DWORD id : ProcessesByPath(copy)) {
      if (HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        ::TerminateProcess(p, 1);
        ::WaitForSingleObject(p, 5000);
        ::CloseHandle(p);
      }
    }
  }
  ::DeleteFileW(copy.c_str());
  Remove();
  // Comes last, when the temporary copy has been waited for or killed, because an uninstaller
  // still at work could add its entry after the value was restored.
  WriteValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenamesValue, had_pending_, REG_MULTI_SZ, pending_);
}

void ClientInstallation::Seed() {
  auto add_key = [&](const std::wstring& label, const std::wstring& key, bool client_owned) {
    items_.push_back({label, client_owned, HKEY_CURRENT_USER, key, L""});
    CreateRegKey(HKEY_CURRENT_USER, key);
  };
  auto add_file = [&](const std::wstring& label, const std::wstring& path, bool client_owned, bool folder) {
    // A null root marks the item as a path in the file system; Exists and Remove choose their
    // calls by it.
    items_.push_back({label, client_owned, nullptr, path, L""});
    if (folder) {
      MakeDirs(path);
    } else {
      // Only the part before the last backslash becomes a folder: for C:\a\b.lnk that is C:\a.
      MakeDirs(path.substr(0, path.find_last_of(L'\\')));
      WriteFileBytes(path, "seeded by the test\r\n");
    }
  };

  MakeDirs(bin_dir_);
  SetSetting(L"InstallDir", install_dir_);
  SetSetting(L"UserSettingsPath", settings_root_);

  // Recorded as a single value, not as a key, because other programs use the Run key as well and
  // it must outlive the client's entry.
  items_.push_back({L"HKCU\\...\\Run: Kivo", true, HKEY_CURRENT_USER, kRunKey, L"Kivo"});
  SetRegString(HKEY_CURRENT_USER, kRunKey, L"Kivo", L"\"" + install_dir_ + L"\\kivo.exe\" -autostart");
  for (const wchar_t* key : kClientKeys) {
    // The null entry in the table stands for the plug-in's key, whose path is put together here
    // from the plug-in id.
    const std::wstring path = key ? std::wstring(key)
                                  : L"Software\\MozillaPlugins\\" + Wide(kivo::kDetectionPluginId);
    add_key(L"HKCU\\" + path, path, true);
  }
  for (const Inner& inner : kInnerValues) SetRegString(HKEY_CURRENT_USER, inner.key, inner.name, inner.value);

  for (const SpecialTarget& target : kSpecialTargets) {
    const std::wstring path = SpecialFolder(target.csidl) + target.leaf;
    // The desktop shortcut is the one plain file in the table; the other targets are folders.
    const bool folder = std::wstring(target.leaf) != L"\\Kivo.lnk";
    add_file(std::wstring(target.label) + target.leaf, path, true, folder);
    if (folder) {
      WriteFileBytes(path + L"\\Kivo.lnk", "seeded");
      // Nested content means that removing the folder takes a recursive deletion, not just a call
      // for an empty one.
      MakeDirs(path + L"\\deeper\\still");
      WriteFileBytes(path + L"\\deeper\\still\\file.dat", "seeded");
    }
  }
  add_file(L"application folder\\kivo.exe", application_dir() + L"\\kivo.exe", true, false);
  add_file(L"application folder", application_dir(), true, true);

  // From here on the items are not the client's, so Survivors lists them. This value shares the
  // Run key with the client's own, so deleting the whole key would show up as a loss.
  items_.push_back({L"HKCU\\...\\Run: OtherApp", false, HKEY_CURRENT_USER, kRunKey, L"OtherApp"});
  SetRegString(HKEY_CURRENT_USER, kRunKey, L"OtherApp", L"other.exe");
  for (const wchar_t* key : kOtherKeys) add_key(std::wstring(L"HKCU\\") + key, key, false);
  add_file(L"Desktop\\OtherApp.lnk", SpecialFolder(CSIDL_DESKTOPDIRECTORY) + L"\\OtherApp.lnk", false, false);
  add_file(L"AppData\\OtherApp", SpecialFolder(CSIDL_APPDATA) + L"\\OtherApp", false, true);
  // The install folder, its kivo.exe and the data folder count as things that stay, unlike the
  // application folder above.
  add_file(L"install folder\\kivo.exe", install_dir_ + L"\\kivo.exe", false, false);
  add_file(L"install folder", install_dir_, false, true);
  add_file(L"data folder", data_dir(), false, true);
}

void ClientInstallation::Remove() {
  // Deepest first, so that a key's removal never depends on its parent's.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    // A root with no value name means the whole key goes; with a value name only that value is
    // deleted and the key stays; without a root it is a path.
    if (it->root && it->value.empty()) {
      DeleteRegTree(it->root, it->path);
    } else if (it->root) {
      HKEY h = nullptr;
      if (::RegOpenKeyExW(it->root, it->path.c_str(), 0, KEY_SET_VALUE, &h) == ERROR_SUCCESS) {
        ::RegDeleteValueW(h, it->value.c_str());
        ::RegCloseKey(h);
      }
    } else {
      RemoveTree(it->path);
    }
  }
  DeleteRegTree(HKEY_CURRENT_USER, L"Software\\Kivo");
  DeleteRegTree(HKEY_CURRENT_USER, L"Software\\MozillaPlugins\\" + Wide(kivo::kDetectionPluginId));
}

std::wstring ClientInstallation::PlaceUninstaller(const std::wstring& folder) const {
  MakeDirs(folder);
  const std::wstring path = folder + L"\\kivoUninstall.exe";
  ::CopyFileW(DistPath(L"kivoUninstall.exe").c_str(), path.c_str(), FALSE);
  return path;
}

// Writes below HKEY_CURRENT_USER. The constructor reports an error when the same key exists below
// HKEY_LOCAL_MACHINE, since that one would hide what is set here.
void ClientInstallation::SetSetting(const std::wstring& name, const std::wstring& value, DWORD type) const {
  SetRegString(HKEY_CURRENT_USER, kClientKey, name, value, type);
}

HANDLE ClientInstallation::StartClient(const std::wstring& folder) {
  MakeDirs(folder);
  const std::wstring exe = folder + L"\\kivo.exe";
  // FALSE allows overwriting, which the install folder needs: Seed has already put a placeholder
  // kivo.exe there.
  if (!::CopyFileW(HelperPath(L"fake_client_mutex").c_str(), exe.c_str(), FALSE)) return nullptr;
  HANDLE process = StartProcess(exe, L"--ms " + std::to_wstring(kClientSleepMs), folder);
  if (!process) return nullptr;
  // The handle stays owned by this object, which closes it in the destructor, so the caller must
  // not close it.
  clients_.push_back(process);
  // Waits at most 500 times 10 ms, about 5 s, plus the time of the checks. The process is returned
  // even if it never showed up in full. With a second client the mutex may already exist from the
  // first, so the search by path is what tells them apart.
  for (int i = 0; i < 500; ++i) {
    if (HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, kivo::kClientMutexName)) {
      ::CloseHandle(mutex);
      // The mutex is made first, the process list may lag a moment.
      if (!ProcessesByPath(exe).empty()) return process;
    }
    ::Sleep(10);
  }
  return process;
}

// Uses the same three kinds as Remove: path, whole key, single value.
bool ClientInstallation::Exists(const Item& item) const {
  if (!item.root) return PathExists(item.path);
  if (item.value.empty()) return RegKeyExists(item.root, item.path);
  return RegValueExists(item.root, item.path, item.value);
}

// Present and Survivors both keep the seeding order, so after a run that removed just the client's
// things the two lists are equal and can be compared directly.
std::vector<std::wstring> ClientInstallation::Present() const {
  std::vector<std::wstring> labels;
  for (const Item& item : items_) {
    if (Exists(item)) labels.push_back(item.label);
  }
  return labels;
}

std::vector<std::wstring> ClientInstallation::Everything() const {
  std::vector<std::wstring> labels;
  for (const Item& item : items_) labels.push_back(item.label);
  return labels;
}

std::vector<std::wstring> ClientInstallation::Survivors() const {
  std::vector<std::wstring> labels;
  for (const Item& item : items_) {
    if (!item.client_owned) labels.push_back(item.label);
  }
  return labels;
}

namespace {

const wchar_t* const kUrlSchemes[] = {L"Software\\Classes\\http\\shell\\open\\command",
                                      L"Software\\Classes\\https\\shell\\open\\command"};
constexpr wchar_t kRecordVariable[] = L"KIVO_URL_RECORD";

std::wstring ReadDefault(const wchar_t* key) {
  DWORD type = 0;
  bool present = false;
  const std::vector<BYTE> data = ReadValue(HKEY_LOCAL_MACHINE, key, L"", &type, &present);
  if (!present) return L"";
  // Registry strings usually include their terminator. Going through c_str() cuts at the first
  // null, so the three units a, b, null give "ab". The vector's bytes need not end in one, which
  // is why a wstring is built first.
  return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t)).c_str();
}

}  // namespace

ScopedUrlRecorder::ScopedUrlRecorder(const std::wstring& record_file) : record_file_(record_file) {
  ::DeleteFileW(record_file_.c_str());
  // Both the program's path and %1, which the shell replaces with the URL, are quoted so that
  // spaces do not split them.
  const std::wstring command = L"\"" + HelperPath(L"url_recorder") + L"\" \"%1\"";
  for (const wchar_t* key : kUrlSchemes) {
    // Saved in the order of kUrlSchemes, because the destructor pairs the two by index.
    saved_commands_.push_back(ReadDefault(key));
    SetRegString(HKEY_LOCAL_MACHINE, key, L"", command);
  }
  ::SetEnvironmentVariableW(kRecordVariable, record_file_.c_str());
}

ScopedUrlRecorder::~ScopedUrlRecorder() {
  // A recorder still running could be writing its file, so it gets up to 10 s to end before the
  // handlers are restored and the file is deleted.
  WaitUntilNoProcess(HelperPath(L"url_recorder"), 10000);
  for (size_t i = 0; i < saved_commands_.size(); ++i) {
    SetRegString(HKEY_LOCAL_MACHINE, kUrlSchemes[i], L"", saved_commands_[i]);
  }
  ::SetEnvironmentVariableW(kRecordVariable, nullptr);
  ::DeleteFileW(record_file_.c_str());
}

std::string ScopedUrlRecorder::Record() const {
  // The page is opened by a separate process that may finish after the uninstaller; reading at
  // once could miss its record.
  WaitUntilNoProcess(HelperPath(L"url_recorder"), 10000);
  return ReadFileBytes(record_file_);
}

namespace {

const wchar_t* const kShellFolderKeys[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
};

}  // namespace

ScopedMissingShellFolder::ScopedMissingShellFolder(const std::wstring& value_name,
                                                   const std::wstring& missing_path)
    : value_name_(value_name) {
  for (const wchar_t* key : kShellFolderKeys) {
    Saved saved;
    saved.key = key;
    // Type and presence are saved for each key separately, so that an expandable string comes back
    // as one and a value that did not exist is deleted again.
    saved.data = ReadValue(HKEY_CURRENT_USER, key, value_name_.c_str(), &saved.type, &saved.present);
    saved_.push_back(saved);
    SetRegString(HKEY_CURRENT_USER, key, value_name_, missing_path);
  }
}

ScopedMissingShellFolder::~ScopedMissingShellFolder() {
  for (const Saved& saved : saved_) {
    WriteValue(HKEY_CURRENT_USER, saved.key.c_str(), value_name_.c_str(), saved.present, saved.type,
               saved.data);
  }
}

std::vector<std::pair<std::wstring, std::wstring>> PendingFileRenames() {
  DWORD type = 0;
  bool present = false;
  const std::vector<BYTE> data =
      ReadValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenamesValue, &type, &present);
  std::vector<std::wstring> strings;
  const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
  const size_t units = data.size() / sizeof(wchar_t);
  std::wstring current;
  for (size_t i = 0; i < units; ++i) {
    // Each null ends a string, and empty strings are kept, because an empty target is what marks a
    // deletion.
    if (text[i] == L'\0') {
      strings.push_back(current);
      current.clear();
    } else {
      current += text[i];
    }
  }
  // Pairs of source and target; the list ends in an extra empty string.
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  // The units a, null, null, null give the strings "a", "" and "". The first two form the pair of
  // a deletion; the third has no partner and is dropped by the bound. A missing value gives no
  // strings and so no pairs.
  for (size_t i = 0; i + 1 < strings.size(); i += 2) pairs.emplace_back(strings[i], strings[i + 1]);
  return pairs;
}

}  // namespace kivo_test
