#include "common/registry.h"

#include <aclapi.h>

#include "common/client_footprint.h"
#include "common/paths.h"
#include "support/text/windows_path.h"
#include "support/win/grow_to_fit.h"
#include "support/win/unique_handle.h"

namespace kivo_test {
namespace {

constexpr wchar_t kSessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenamesValue[] = L"PendingFileRenameOperations";
// How the list names a file: the NT form of its path.
constexpr wchar_t kNtPathPrefix[] = L"\\??\\";

ktl::unique_hkey CreateKey(HKEY root, const std::wstring& key, REGSAM access) {
  ktl::unique_hkey h;
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, access, nullptr, h.put(), nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return h;
}

// `size` counts bytes, not characters. A missing key is created on the way, so a write fails only
// when the key cannot be made or opened or the value is refused.
bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
              size_t size) {
  const ktl::unique_hkey h = CreateKey(root, key, KEY_SET_VALUE);
  return h && ::RegSetValueExW(h.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data),
                               static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

}  // namespace

// The size takes in the terminating null: "ab" is stored as 3 units, 6 bytes. Nulls inside `value`
// are kept, because size() counts them, so with REG_MULTI_SZ the null added here can serve as the
// list's closing one.
bool SetRegString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value,
                  DWORD type) {
  return SetValue(root, key, name, type, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
}

bool SetRegDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value) {
  return SetValue(root, key, name, REG_DWORD, &value, sizeof(value));
}

bool CreateRegKey(HKEY root, const std::wstring& key) { return static_cast<bool>(CreateKey(root, key, KEY_READ)); }

// A key that exists but cannot be opened for reading counts as missing here, and so it does for
// FirstMissingKey and DeleteRegTree.
bool RegKeyExists(HKEY root, const std::wstring& key) {
  return static_cast<bool>(ktl::OpenKey(root, key.c_str(), KEY_READ));
}

bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name) {
  const ktl::unique_hkey h = ktl::OpenKey(root, key.c_str(), KEY_READ).key;
  return h && ::RegQueryValueExW(h.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Tests longer and longer prefixes. For "Software\Kivo\Client" the separators are at 8 and 13, so
// it tries "Software", then "Software\Kivo", and with `end` at npos the whole path, after which
// the loop stops.
std::wstring FirstMissingKey(HKEY root, const std::wstring& path) {
  size_t end = 0;
  while (end != std::wstring::npos) {
    end = path.find(L'\\', end + 1);
    const std::wstring prefix = path.substr(0, end);
    if (!RegKeyExists(root, prefix)) return prefix;
  }
  return {};
}

bool DeleteRegTree(HKEY root, const std::wstring& key) {
  const LONG rc = ::RegDeleteTreeW(root, key.c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return false;
  ::RegDeleteKeyW(root, key.c_str());
  // The answer comes from a fresh lookup, not from RegDeleteKeyW, which may fail simply because
  // the tree call has already taken the key.
  return !RegKeyExists(root, key);
}

void RemoveRegValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  if (const ktl::unique_hkey h = ktl::OpenKey(root, key.c_str(), KEY_SET_VALUE).key) {
    ::RegDeleteValueW(h.get(), name.c_str());
  }
}

SavedRegValue ReadRegValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  SavedRegValue saved;
  const ktl::unique_hkey h = ktl::OpenKey(root, key.c_str(), KEY_QUERY_VALUE).key;
  if (!h) return saved;
  const auto read = [&](void* data, DWORD* size) {
    return static_cast<DWORD>(
        ::RegQueryValueExW(h.get(), name.c_str(), nullptr, &saved.type, static_cast<BYTE*>(data), size));
  };
  saved.present = ktl::GrowBytesToFit(&saved.data, read, 0) == ERROR_SUCCESS;
  return saved;
}

void RestoreRegValue(HKEY root, const std::wstring& key, const std::wstring& name, const SavedRegValue& saved) {
  if (!saved.present) {
    RemoveRegValue(root, key, name);
    return;
  }
  // Type and bytes go back uninterpreted, and SetValue recreates the key if it has gone in the
  // meantime.
  SetValue(root, key, name, saved.type, saved.data.data(), saved.data.size());
}

// The parents are looked up at construction because writing the client key later creates them,
// after which nothing would show whether they had been there before.
ScopedClientKey::ScopedClientKey()
    : machine_parent_existed_(RegKeyExists(HKEY_LOCAL_MACHINE, kClientTopKey)),
      user_parent_existed_(RegKeyExists(HKEY_CURRENT_USER, kClientTopKey)) {
  DeleteRegTree(HKEY_LOCAL_MACHINE, kClientKey);
  DeleteRegTree(HKEY_CURRENT_USER, kClientKey);
}

ScopedClientKey::~ScopedClientKey() {
  DeleteRegTree(HKEY_LOCAL_MACHINE, kClientKey);
  DeleteRegTree(HKEY_CURRENT_USER, kClientKey);
  // This takes the whole parent tree, including anything else put under it since construction, so
  // it runs only for a hive that had no such parent at the start.
  if (!machine_parent_existed_) DeleteRegTree(HKEY_LOCAL_MACHINE, kClientTopKey);
  if (!user_parent_existed_) DeleteRegTree(HKEY_CURRENT_USER, kClientTopKey);
}

std::vector<std::pair<std::wstring, std::wstring>> PendingFileRenames() {
  // An absent value gives no bytes, hence no strings and an empty list of pairs.
  const SavedRegValue value = ReadRegValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenamesValue);
  std::vector<std::wstring> strings;
  const wchar_t* text = reinterpret_cast<const wchar_t*>(value.data.data());
  const size_t units = value.data.size() / sizeof(wchar_t);
  std::wstring current;
  for (size_t i = 0; i < units; ++i) {
    // Empty strings must be kept, since an empty target marks a deletion. Stopping at the first
    // empty string, as is usual for a multi-string value, would cut the list off at its first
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
  // A single deletion decodes to three strings: source, "", and the closing "". The pair at 0 is
  // taken, and at 2 the test 3 < 3 fails, so the closing string never becomes a pair.
  for (size_t i = 0; i + 1 < strings.size(); i += 2) pairs.emplace_back(strings[i], strings[i + 1]);
  return pairs;
}

namespace {

// The place of the first deletion of `path` at `from` or after; the end
// when there is none.
size_t FindDeletion(const std::vector<std::pair<std::wstring, std::wstring>>& renames, const std::wstring& path,
                    size_t from) {
  const std::wstring prefix = kNtPathPrefix;
  for (size_t i = from; i < renames.size(); ++i) {
    const auto& [source, target] = renames[i];
    // The prefix is stripped only where the source begins with it, so that the comparison is
    // between ordinary paths.
    const std::wstring file = source.compare(0, prefix.size(), prefix) == 0 ? source.substr(prefix.size()) : source;
    if (target.empty() && kivo::SameWindowsPath(file, path)) return i;
  }
  return renames.size();
}

}  // namespace

bool ScheduledForDeletion(const std::wstring& path) {
  const auto renames = PendingFileRenames();
  return FindDeletion(renames, path, 0) < renames.size();
}

bool ScheduledForDeletionInOrder(const std::wstring& first, const std::wstring& then) {
  const auto renames = PendingFileRenames();
  const size_t at = FindDeletion(renames, first, 0);
  // The search for `then` starts one past the first match, so one entry cannot serve for both.
  // With the list folder, file, folder, the file is found at 1 and the folder at 2, which passes;
  // folder, file alone fails.
  return at < renames.size() && FindDeletion(renames, then, at + 1) < renames.size();
}

ScopedPendingRenames::ScopedPendingRenames()
    : saved_(ReadRegValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenamesValue)) {}

ScopedPendingRenames::~ScopedPendingRenames() { Restore(); }

// The saved copy is left untouched, so this can be called more than once; the destructor writes
// the same state again after an explicit call.
void ScopedPendingRenames::Restore() const {
  RestoreRegValue(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenamesValue, saved_);
}

bool SetRegKeyAccess(HKEY root, const std::wstring& path, DWORD everyone_access) {
  const ktl::unique_hkey key = ktl::OpenKey(root, path.c_str(), WRITE_DAC).key;
  if (!key) return false;
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = everyone_access;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
  ktl::unique_hlocal_ptr<ACL> acl;
  if (::SetEntriesInAclW(1, &access, nullptr, acl.put()) != ERROR_SUCCESS) return false;
  SECURITY_DESCRIPTOR descriptor;
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl.get(), FALSE);
  return ::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             &descriptor) == ERROR_SUCCESS;
}

}  // namespace kivo_test
