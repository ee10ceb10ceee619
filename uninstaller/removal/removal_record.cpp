#include "uninstaller/removal/removal_record.h"

#include <optional>
#include <utility>

#include "support/client/client.h"
#include "support/text/text.h"
#include "support/win/system_error_text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"
#include "uninstaller/removal/shell_cleanup.h"

namespace kivo {
namespace {

// Far longer than any of the system's texts.
constexpr size_t kErrorTextUnits = 1024;
constexpr REGSAM kLookAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// "<system text> (error <n>)", UTF-8.
std::string ErrorText(DWORD error) {
  wchar_t system_text[kErrorTextUnits];
  const size_t length = SystemErrorText(error, system_text, kErrorTextUnits);
  const std::string text = length > 0 ? Utf16ToUtf8(system_text, static_cast<int>(length)) + " " : std::string();
  return text + "(error " + std::to_string(error) + ")";
}

// Only what the system reports as not found is absent; any other answer may
// hide a target that is there.
bool PathThere(const std::wstring& path) {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// A link, which the removal leaves by design, first; then the first thing
// the system would not let go.
std::string WhyLeft(const TreeRemoval& removal) {
  if (!removal.links.empty()) return "holds a link: [" + Utf16ToUtf8(removal.links.front().c_str(), -1) + "]";
  if (removal.kept.empty()) return "still there";
  return "[" + Utf16ToUtf8(removal.kept.c_str(), -1) + "] " + (removal.kept_unlisted ? "not listed: " : "") +
         ErrorText(removal.kept_error);
}

std::string RegistryName(const RegistryEntry& target) {
  std::string name = std::string("HKCU\\") + target.key_path;
  if (target.value != nullptr) name += std::string(": ") + target.value;
  return name;
}

// ERROR_SUCCESS when the entry is there, ERROR_FILE_NOT_FOUND when not,
// else why it could not be looked at.
LONG LookAt(const RegistryEntry& target) {
  const ktl::opened_key opened = ktl::OpenKey(HKEY_CURRENT_USER, target.key_path, kLookAccess);
  if (!opened) return opened.status;
  if (target.value == nullptr) return ERROR_SUCCESS;
  return ::RegQueryValueExA(opened.key.get(), target.value, nullptr, nullptr, nullptr, nullptr);
}

bool HasSubkeys(const char* key_path) {
  const ktl::unique_hkey key = ktl::OpenKey(HKEY_CURRENT_USER, key_path, kLookAccess).key;
  DWORD subkeys = 0;
  return key && ::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subkeys > 0;
}

// Why a key that is still there stays: what removing it would meet first.
std::string WhyKeyLeft(const RegistryEntry& target) {
  if (target.only_if_no_subkeys && HasSubkeys(target.key_path)) return "kept, it holds another program's keys";
  const ktl::opened_key opened = ktl::OpenKey(HKEY_CURRENT_USER, target.key_path, KEY_ALL_ACCESS);
  if (!opened) return ErrorText(static_cast<DWORD>(opened.status));
  if (target.value == nullptr && HasSubkeys(target.key_path)) return "a key below it could not be removed";
  return "still there";
}

TargetRecord Outcome(std::string name, bool was_there, bool there, std::string why_left) {
  if (there) return {std::move(name), RemovalOutcome::kLeft, std::move(why_left)};
  return {std::move(name), was_there ? RemovalOutcome::kRemoved : RemovalOutcome::kAbsent, {}};
}

}  // namespace

PathTarget::PathTarget(std::string path)
    : path_(std::move(path)), was_there_(PathThere(Utf8ToUtf16(path_))) {}

TargetRecord PathTarget::Record(const TreeRemoval& removal) const {
  const bool there = PathThere(Utf8ToUtf16(path_));
  return Outcome(path_, was_there_, there, there ? WhyLeft(removal) : std::string());
}

RegistryTargets::RegistryTargets() {
  for (size_t i = 0; i < were_there_.size(); ++i) {
    were_there_[i] = LookAt(kClientRegistryEntries[i]) != ERROR_FILE_NOT_FOUND;
  }
}

void RegistryTargets::Record(RemovalRecords* records) const {
  for (size_t i = 0; i < were_there_.size(); ++i) {
    const RegistryEntry& target = kClientRegistryEntries[i];
    const LONG rc = LookAt(target);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
      records->push_back({RegistryName(target), RemovalOutcome::kLeft,
                          "could not be looked at: " + ErrorText(static_cast<DWORD>(rc))});
      continue;
    }
    const bool there = rc == ERROR_SUCCESS;
    records->push_back(Outcome(RegistryName(target), were_there_[i], there, there ? WhyKeyLeft(target) : ""));
  }
}

TargetRecord UnlocatedTarget(const std::string& name, const char* why) {
  return {name, RemovalOutcome::kLeft, why};
}

bool DeleteSpecialFolderTargets(RemovalRecords* records) {
  bool all_gone = true;
  for (const SpecialFolderTarget& target : kSpecialFolderTargets) {
    const std::optional<std::string> path = SpecialFolderTargetPath(target.leaf, target.csidl);
    if (!path) {
      all_gone = false;
      records->push_back(UnlocatedTarget("special folder " + std::to_string(target.csidl) + target.leaf,
                                         "the special folder could not be located"));
      continue;
    }
    const PathTarget watched(*path);
    const TreeRemoval removal = RemovePath(*path);
    if (!removal.gone) all_gone = false;
    records->push_back(watched.Record(removal));
  }
  return all_gone;
}

bool DeleteClientFiles(const char* application_dir, RemovalRecords* records) {
  if (application_dir == nullptr || application_dir[0] == '\0') {
    RecordUnlocatedClientFiles("no application folder", records);
    return ::DeleteClientFiles(application_dir);
  }
  const std::string folder = application_dir;
  const PathTarget executable(folder + kClientExeLeaf);
  const PathTarget whole(folder);
  // As DeleteClientFiles does it: the executable first.
  const TreeRemoval executable_removal = RemovePath(folder + kClientExeLeaf);
  const TreeRemoval folder_removal = RemovePath(folder);
  records->push_back(executable.Record(executable_removal));
  records->push_back(whole.Record(folder_removal));
  return folder_removal.gone;
}

void RecordUnlocatedClientFiles(const char* why, RemovalRecords* records) {
  records->push_back(UnlocatedTarget(std::string("application folder") + kClientExeLeaf, why));
  records->push_back(UnlocatedTarget("application folder", why));
}

}  // namespace kivo
