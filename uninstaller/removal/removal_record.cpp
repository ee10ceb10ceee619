/*
 * Looks at each target before the removal and again after it, and derives the outcome from the two
 * looks instead of from what the removal calls returned. The constructors of RegistryTargets and
 * PathTarget take the first look, so the recorder's Before calls must come ahead of the deletions
 * and its After calls behind them. Finished records gather in records_ in the order of the calls,
 * with targets that could not be located among them, and RemovalDone hands them all to the report.
 */
#include "uninstaller/removal/removal_record.h"

#include <algorithm>
#include <utility>

#include "support/client/client.h"
#include "support/text/text.h"
#include "support/win/system_error_text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {
namespace {

// Far longer than any of the system's texts.
constexpr size_t kErrorTextUnits = 1024;
constexpr REGSAM kLookAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// "<system text> (error <n>)", UTF-8.
std::string ErrorText(DWORD error) {
  wchar_t system_text[kErrorTextUnits];
  const size_t length = SystemErrorText(error, system_text, kErrorTextUnits);
  // Without a system text only the number remains, as in "(error 5)".
  const std::string text = length > 0 ? Utf16ToUtf8(system_text, static_cast<int>(length)) + " " : std::string();
  return text + "(error " + std::to_string(error) + ")";
}

// Only what the system reports as not found is absent; any other answer may
// hide a target that is there.
bool PathThere(const std::wstring& path) {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = ::GetLastError();
  // A path that answers with access denied therefore counts as there, and is reported as left
  // rather than as removed.
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// A link, which the removal leaves by design, first; then the first thing
// the system would not let go.
std::string WhyLeft(const TreeRemoval& removal) {
  // A folder holding a link cannot be emptied while the link stays, so the link explains more than
  // a later error on the folder would.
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

// False also when the key cannot be opened or queried, so a caller learns of subkeys only when the
// registry confirmed them.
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
  // Asks for the same full access as the removal does, so a refusal here gives the error that
  // stopped it.
  const ktl::opened_key opened = ktl::OpenKey(HKEY_CURRENT_USER, target.key_path, KEY_ALL_ACCESS);
  if (!opened) return ErrorText(static_cast<DWORD>(opened.status));
  // Subkeys hinder only the deletion of a key; a value can go whatever lies below its key.
  if (target.value == nullptr && HasSubkeys(target.key_path)) return "a key below it could not be removed";
  return "still there";
}

// A target that could not even be named (its special folder or the
// application folder cannot be located).
TargetRecord UnlocatedTarget(const std::string& name, const char* why) {
  return {name, RemovalOutcome::kLeft, why};
}

// The second look decides first: a target there afterwards is left even if the first look missed
// it. Only for one that is gone does the first look tell removed from absent.
TargetRecord Outcome(std::string name, bool was_there, bool there, std::string why_left) {
  if (there) return {std::move(name), RemovalOutcome::kLeft, std::move(why_left)};
  return {std::move(name), was_there ? RemovalOutcome::kRemoved : RemovalOutcome::kAbsent, {}};
}

}  // namespace

// The first look reads path_, so that member has to be initialised before was_there_, which
// follows their order of declaration in the class.
PathTarget::PathTarget(std::string path)
    : path_(std::move(path)), was_there_(PathThere(Utf8ToUtf16(path_))) {}

TargetRecord PathTarget::Record(const TreeRemoval& removal) const {
  const bool there = PathThere(Utf8ToUtf16(path_));
  return Outcome(path_, was_there_, there, there ? WhyLeft(removal) : std::string());
}

RegistryTargets::RegistryTargets() {
  for (size_t i = 0; i < were_there_.size(); ++i) {
    // Slot i belongs to entry i of the table, and Record relies on the same pairing. An entry that
    // refuses the look counts as having been there.
    were_there_[i] = LookAt(kClientRegistryEntries[i]) != ERROR_FILE_NOT_FOUND;
  }
}

void RegistryTargets::Record(RemovalRecords* records) const {
  for (size_t i = 0; i < were_there_.size(); ++i) {
    const RegistryEntry& target = kClientRegistryEntries[i];
    const LONG rc = LookAt(target);
    // Without a clear answer the entry can be called neither gone nor there, so it is reported as
    // left, with the error of the look.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
      records->push_back({RegistryName(target), RemovalOutcome::kLeft,
                          "could not be looked at: " + ErrorText(static_cast<DWORD>(rc))});
      continue;
    }
    const bool there = rc == ERROR_SUCCESS;
    records->push_back(Outcome(RegistryName(target), were_there_[i], there, there ? WhyKeyLeft(target) : ""));
  }
}

// Constructing the object is what takes the first look at the registry.
void RemovalRecorder::BeforeRegistryRemoval() { registry_.emplace(); }

void RemovalRecorder::AfterRegistryRemoval() {
  if (registry_) registry_->Record(&records_);
  // Dropping the first look keeps a repeated call from recording the same entries twice.
  registry_.reset();
}

void RemovalRecorder::BeforePathRemoval(const std::string& path) { watched_.emplace_back(path); }

void RemovalRecorder::AfterPathRemoval(const std::string& path, const TreeRemoval& removal) {
  // The path must be spelled exactly as it was given to BeforePathRemoval; one that was not
  // announced adds no record.
  const auto watched = std::find_if(watched_.begin(), watched_.end(),
                                    [&path](const PathTarget& target) { return target.path() == path; });
  if (watched == watched_.end()) return;
  records_.push_back(watched->Record(removal));
  // Erasing invalidates the iterator, so the record is made first.
  watched_.erase(watched);
}

void RemovalRecorder::SpecialFolderNotLocated(const char* leaf, int csidl) {
  records_.push_back(UnlocatedTarget("special folder " + std::to_string(csidl) + leaf,
                                     "the special folder could not be located"));
}

void RemovalRecorder::ClientFilesNotLocated(const char* why) {
  // The client's program and its folder are separate targets, and both depend on the same
  // location, so one reason serves for two records.
  records_.push_back(UnlocatedTarget(std::string("application folder") + kClientExeLeaf, why));
  records_.push_back(UnlocatedTarget("application folder", why));
}

void RemovalRecorder::RemovalDone(const char* result_text, bool shown) {
  LogRemovalReport(records_, result_text, shown);
}

}  // namespace kivo
