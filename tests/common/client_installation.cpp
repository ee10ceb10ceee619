#include "common/client_installation.h"

#include "common/client_footprint.h"
#include "common/paths.h"
#include "support/client/client.h"
#include "support/text/text.h"

namespace kivo_test {
namespace {

// The fake client is given two minutes, longer than the three waits below together (45 seconds).
constexpr DWORD kClientSleepMs = 120000;
constexpr DWORD kClientReadyMs = 5000;
constexpr DWORD kCopyEndMs = 30000;
constexpr DWORD kRecorderEndMs = 10000;
constexpr char kSeededContent[] = "seeded by the test\r\n";
constexpr char kOtherProgramsValue[] = "another program's";

std::wstring Label(const std::wstring& key) { return L"HKCU\\" + key; }
std::wstring ValueLabel(const std::wstring& name) { return L"HKCU\\...\\Run: " + name; }

constexpr wchar_t kCopyFolderPrefix[] = L"kivoUninstall-";
constexpr size_t kCopyFolderDigits = 16;
constexpr wchar_t kCopyFileName[] = L"kivoUninstall.exe";

// The prefix has 14 units, so a full name has 30: "kivoUninstall-0123456789abcdef" passes, one
// digit fewer or a "g" among them does not. The prefix is compared without regard to case, as
// Windows compares file names.
bool IsCopyFolderName(const std::wstring& name) {
  const std::wstring prefix = kCopyFolderPrefix;
  if (name.size() != prefix.size() + kCopyFolderDigits || _wcsnicmp(name.c_str(), prefix.c_str(), prefix.size()) != 0) {
    return false;
  }
  return name.find_first_not_of(L"0123456789abcdefABCDEF", prefix.size()) == std::wstring::npos;
}

}  // namespace

std::vector<std::wstring> TemporaryCopyFolders() {
  std::vector<std::wstring> folders;
  const std::wstring temp = TempFolder();
  // The temporary folder's path ends with its backslash.
  ForEachEntry(FolderOf(temp), std::wstring(kCopyFolderPrefix) + L"*", [&](const WIN32_FIND_DATAW& found) {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsCopyFolderName(found.cFileName)) {
      folders.push_back(temp + found.cFileName);
    }
  });
  return folders;
}

// A copy folder without the program in it gives no entry here, which is why the clean-up lists the
// folders separately.
std::vector<std::wstring> TemporaryCopies() {
  std::vector<std::wstring> copies;
  for (const std::wstring& folder : TemporaryCopyFolders()) {
    const std::wstring copy = folder + L"\\" + kCopyFileName;
    if (PathExists(copy)) copies.push_back(copy);
  }
  return copies;
}

// "C:\a\b.exe" gives "C:\a"; a path without a backslash comes back whole.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// Processes come first, because Windows does not delete the file of a running program. A copy
// still running after the wait is stopped.
void RemoveTemporaryCopies(DWORD wait_ms) {
  for (const std::wstring& copy : TemporaryCopies()) {
    if (!WaitUntilNoProcess(copy, wait_ms)) StopProcessesAt(copy);
  }
  for (const std::wstring& folder : TemporaryCopyFolders()) RemoveTree(folder);
}

// An obstacle is only noted in error_, and seeding goes on all the same. The machine-wide key
// matters because the settings reader tries that hive before the user's.
ClientInstallation::ClientInstallation(InstallFolder where) : root_(L"client") {
  if (RegKeyExists(HKEY_LOCAL_MACHINE, kClientKey)) {
    error_ = L"HKLM\\Software\\Kivo\\Client exists and would hide the seeded settings";
  } else if (ClientMutexExists()) {
    error_ = L"the client's mutex is held by a process left from elsewhere";
  }
  // A copy left by an earlier run would be taken for this one's.
  RemoveTemporaryCopies(0);
  Seed(where);
}

// The clients go before the seeded items, since their programs may lie in folders that are removed
// last.
ClientInstallation::~ClientInstallation() {
  clients_.clear();
  RemoveTemporaryCopies(kCopyEndMs);
  seeded_.Remove();
}

std::wstring ClientInstallation::application_dir() const { return settings_root_ + kApplicationDirLeaf; }
std::wstring ClientInstallation::data_dir() const { return settings_root_ + kDataDirLeaf; }

// The label is set on the entry just pushed. An empty label still seeds the entry but keeps it out
// of the label lists.
void ClientInstallation::AddKey(const std::wstring& label, const std::wstring& key, Fate fate) {
  items_.registry.push_back(KeyItem(HKEY_CURRENT_USER, key, fate));
  items_.registry.back().label = label;
}

void ClientInstallation::AddValue(const std::wstring& label, const std::wstring& key, const std::wstring& name,
                                  const std::wstring& data, Fate fate) {
  items_.registry.push_back(TextValue(HKEY_CURRENT_USER, key, name, data, fate));
  items_.registry.back().label = label;
}

void ClientInstallation::AddFile(const std::wstring& label, const std::wstring& path, Fate fate) {
  items_.files.push_back({path, false, kSeededContent, L"", fate, 0, label});
}

void ClientInstallation::AddFolder(const std::wstring& label, const std::wstring& path, Fate fate) {
  items_.files.push_back({path, true, "", L"", fate, 0, label});
}

void ClientInstallation::Seed(InstallFolder where) {
  install_dir_ = where == InstallFolder::kProgramFiles ? SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Kivo"
                                                       : root_.path() + L"\\Kivo \x041A\x043B\x0438\x0435\x043D\x0442";
  settings_root_ = root_.path() + L"\\profile";
  bin_dir_ = root_.path() + L"\\bin";
  AddFolder(L"", bin_dir_, Fate::kStays);
  AddRegistry();
  AddFiles(where);
  const std::string failure = seeded_.Seed(items_);
  if (!failure.empty() && error_.empty()) error_ = L"seeding failed: " + Utf8ToUtf16(failure);
}

void ClientInstallation::AddRegistry() {
  AddValue(L"", kClientKey, L"InstallDir", install_dir_, Fate::kGoes);
  AddValue(L"", kClientKey, L"UserSettingsPath", settings_root_, Fate::kGoes);
  for (const RegistryRow& row : kRegistryRows) {
    if (row.value) {
      AddValue(ValueLabel(row.value), row.key, row.value, L"\"" + install_dir_ + L"\\kivo.exe\" -autostart", Fate::kGoes);
    } else {
      AddKey(Label(row.key), row.key, Fate::kGoes);
    }
  }
  for (const RowContent& content : kRowContents) AddValue(L"", content.key, content.name, content.data, Fate::kGoes);
  for (const wchar_t* name : kAutoStartDecoys) AddValue(ValueLabel(name), kRunKey, name, L"other.exe", Fate::kStays);
  for (const RegistryDecoy& decoy : kRegistryDecoys) {
    AddKey(Label(decoy.key), decoy.key, Fate::kStays);
    AddValue(L"", decoy.key, decoy.value, Utf8ToUtf16(kOtherProgramsValue), Fate::kStays);
  }
}

void ClientInstallation::AddFiles(InstallFolder where) {
  for (const SpecialTarget& target : kSpecialTargets) {
    const std::wstring folder = SpecialFolder(target.csidl);
    const std::wstring path = folder + target.leaf;
    if (target.folder) {
      AddFolder(std::wstring(target.label) + target.leaf, path, Fate::kGoes);
      // The link and the file two levels down fill the folder, so that removing it means removing
      // a whole tree.
      AddFile(L"", path + L"\\Kivo.lnk", Fate::kGoes);
      AddFile(L"", path + L"\\deeper\\still\\file.dat", Fate::kGoes);
      AddFolder(std::wstring(target.label) + target.look_alike, folder + target.look_alike, Fate::kStays);
    } else {
      AddFile(std::wstring(target.label) + target.leaf, path, Fate::kGoes);
      AddFile(std::wstring(target.label) + target.look_alike, folder + target.look_alike, Fate::kStays);
    }
  }
  AddFile(L"application folder\\kivo.exe", application_dir() + kClientExeLeaf, Fate::kGoes);
  AddFolder(L"application folder", application_dir(), Fate::kGoes);

  for (const OtherProgramItem& item : kOtherProgramItems) {
    const std::wstring path = SpecialFolder(item.csidl) + item.leaf;
    if (item.folder) {
      AddFolder(item.label, path, Fate::kStays);
    } else {
      AddFile(item.label, path, Fate::kStays);
    }
  }
  // In the program files the install folder is one of the client's targets
  // and goes with all it holds.
  const Fate install_fate = where == InstallFolder::kProgramFiles ? Fate::kGoes : Fate::kStays;
  AddFile(L"install folder\\kivo.exe", install_dir_ + kClientExeLeaf, install_fate);
  // When the install folder goes, the ProgramFiles entry of kSpecialTargets has already listed the
  // same path, and a second entry would report it twice.
  if (install_fate == Fate::kStays) AddFolder(L"install folder", install_dir_, Fate::kStays);
  AddFolder(L"data folder", data_dir(), Fate::kStays);
}

std::wstring ClientInstallation::PlaceUninstaller(const std::wstring& folder) const {
  MakeDirs(folder);
  const std::wstring path = folder + kUninstallerLeaf;
  ::CopyFileW(DistPath(L"kivoUninstall.exe").c_str(), path.c_str(), FALSE);
  return path;
}

void ClientInstallation::SetSetting(const std::wstring& name, const std::wstring& value, DWORD type) const {
  SetRegString(HKEY_CURRENT_USER, kClientKey, name, value, type);
}

HANDLE ClientInstallation::StartClient(const std::wstring& folder) {
  MakeDirs(folder);
  const std::wstring exe = folder + kClientExeLeaf;
  if (!::CopyFileW(HelperPath(kStandInClient).c_str(), exe.c_str(), FALSE)) return nullptr;
  ChildProcess client = ChildProcess::Start(exe, L"--hold --ms " + std::to_wstring(kClientSleepMs), {folder});
  if (!client) return nullptr;
  // The mutex is made first, the process list may lag a moment.
  WaitUntil([&] { return ClientMutexExists() && !ProcessesByPath(exe).empty(); }, kClientReadyMs);
  clients_.push_back(std::move(client));
  return clients_.back().handle();
}

// `keep` is called with registry items and with file items, so it has to accept both. Registry
// labels come first, then file labels, each in the order added, so the lists made below can be
// compared directly.
template <typename Keep>
std::vector<std::wstring> ClientInstallation::Labels(Keep keep) const {
  std::vector<std::wstring> labels;
  for (const RegistryItem& item : items_.registry) {
    if (!item.label.empty() && keep(item)) labels.push_back(item.label);
  }
  for (const FileItem& item : items_.files) {
    if (!item.label.empty() && keep(item)) labels.push_back(item.label);
  }
  return labels;
}

// This asks the machine at the time of the call, while the next two read only the seeded list.
// After a complete uninstall it should equal Survivors(), and before it Everything().
std::vector<std::wstring> ClientInstallation::Present() const {
  return Labels([](const auto& item) { return Exists(item); });
}

std::vector<std::wstring> ClientInstallation::Everything() const {
  return Labels([](const auto&) { return true; });
}

std::vector<std::wstring> ClientInstallation::Survivors() const {
  return Labels([](const auto& item) { return item.fate == Fate::kStays; });
}

namespace {

const wchar_t* const kUrlSchemes[] = {L"Software\\Classes\\http\\shell\\open\\command",
                                      L"Software\\Classes\\https\\shell\\open\\command"};
constexpr wchar_t kRecordVariable[] = L"KIVO_URL_RECORD";

}  // namespace

// A record left from earlier is deleted first, so that it is not read as this run's. The old
// commands are saved in the order of kUrlSchemes, which the destructor relies on when it pairs
// them by index. Processes started afterwards inherit the variable that names the record file.
ScopedUrlRecorder::ScopedUrlRecorder(const std::wstring& record_file) : record_file_(record_file) {
  ::DeleteFileW(record_file_.c_str());
  // The shell puts the address in place of %1; the quotes keep a program path with spaces in one
  // piece.
  const std::wstring command = L"\"" + HelperPath(L"url_recorder") + L"\" \"%1\"";
  for (const wchar_t* key : kUrlSchemes) {
    saved_commands_.push_back(ReadRegValue(HKEY_LOCAL_MACHINE, key, L""));
    SetRegString(HKEY_LOCAL_MACHINE, key, L"", command);
  }
  ::SetEnvironmentVariableW(kRecordVariable, record_file_.c_str());
}

// A recorder still running could write its file again after the deletion, so its end is awaited
// first, for ten seconds at most.
ScopedUrlRecorder::~ScopedUrlRecorder() {
  WaitUntilNoProcess(HelperPath(L"url_recorder"), kRecorderEndMs);
  for (size_t i = 0; i < saved_commands_.size(); ++i) {
    RestoreRegValue(HKEY_LOCAL_MACHINE, kUrlSchemes[i], L"", saved_commands_[i]);
  }
  ::SetEnvironmentVariableW(kRecordVariable, nullptr);
  ::DeleteFileW(record_file_.c_str());
}

// The recorder is a process of its own, so the file is read only once it has ended or the wait has
// run out.
std::string ScopedUrlRecorder::Record() const {
  WaitUntilNoProcess(HelperPath(L"url_recorder"), kRecorderEndMs);
  return ReadFileBytes(record_file_);
}

}  // namespace kivo_test
