#include "reliability/snapshot.h"

#include <cstdio>
#include <vector>

#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"
#include "common/files.h"
#include "common/paths.h"

namespace kivo_reliability {
namespace {

// The hives are saved by the wineserver in one request each, in its own
// text format, and read back: walking them key by key costs seconds, saving
// them milliseconds.  The server leaves out volatile keys (hardware, the
// logon's environment), which hold only the state of the running session
// and which no installer writes.
constexpr wchar_t kBackupPrivilege[] = L"SeBackupPrivilege";

// Each byte is mixed in by an exclusive or and then a multiplication that wraps at 64 bits. The
// result is compared only with results of this same function, so changing a constant changes every
// detail but no comparison within a run.
uint64_t Fnv1a(const std::string& data) {
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

void EnableBackupPrivilege() {
  static bool enabled = false;
  if (enabled) return;
  ktl::unique_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::LookupPrivilegeValueW(nullptr, kBackupPrivilege, &privileges.Privileges[0].Luid)) return;
  enabled = ::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Call only for characters that pass IsHex. Setting bit 0x20 makes letters lower case: 'B' becomes
// 'b', and 'b' - 'a' + 10 gives 11.
int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Reads a name written by the server, from `pos` up to the unescaped
// `delimiter`, and leaves `pos` behind the delimiter.  The server writes
// characters above 126 as \x and up to four hex digits, control characters
// as C escapes or up to three octal digits, and escapes the backslash and
// the delimiter.
std::wstring ReadEscaped(const std::string& line, size_t& pos, char delimiter) {
  std::wstring out;
  while (pos < line.size() && line[pos] != delimiter) {
    const char c = line[pos++];
    // A backslash that is the last character of the line has nothing to escape and is kept as it
    // stands.
    if (c != '\\' || pos == line.size()) {
      out += static_cast<wchar_t>(static_cast<unsigned char>(c));
      continue;
    }
    const char e = line[pos++];
    switch (e) {
      case 'a': out += L'\a'; break;
      case 'b': out += L'\b'; break;
      case 'e': out += L'\x1b'; break;
      case 'f': out += L'\f'; break;
      case 'n': out += L'\n'; break;
      case 'r': out += L'\r'; break;
      case 't': out += L'\t'; break;
      case 'v': out += L'\v'; break;
      case 'x': {
        unsigned value = 0;
        // Stops at the first character that is no hex digit, so \xe9 followed by a space reads two
        // digits and gives 0xE9.
        for (int i = 0; i < 4 && pos < line.size() && IsHex(line[pos]); ++i) value = value * 16 + HexValue(line[pos++]);
        out += static_cast<wchar_t>(value);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned value = static_cast<unsigned>(e - '0');
          // The first digit is already in `value`, so at most two more follow: \033 goes 0, 3, 27.
          for (int i = 1; i < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++i) {
            value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
          }
          out += static_cast<wchar_t>(value);
        } else {
          // The escaped backslash and the escaped delimiter end up here and stand for themselves.
          out += static_cast<wchar_t>(static_cast<unsigned char>(e));
        }
    }
  }
  if (pos < line.size()) ++pos;
  return out;
}

// Keys that hold only subkeys are not written by the server; they follow
// from the paths of the keys below them.
void AddKeyWithParents(const std::wstring& path, size_t root_length, const Exclusions& exclusions, Snapshot& out) {
  // Starting behind the root's own backslash leaves the root out. For HKCU\Software\Kivo with a
  // root length of 4 the search starts at 5 and yields the one parent HKCU\Software.
  for (size_t slash = path.find(L'\\', root_length + 1); slash != std::wstring::npos;
       slash = path.find(L'\\', slash + 1)) {
    const std::wstring parent = path.substr(0, slash);
    // Each parent is checked for itself, since the caller has checked only the full path. A parent
    // that is already there keeps its entry.
    if (!exclusions.Excludes(parent)) out.emplace(parent, Entry{"key", ""});
  }
  out[path] = Entry{"key", ""};
}

// Goes through the text line by line, with `key` holding the last header seen; the values after it
// belong to that key until the next header.
void ParseSavedHive(const std::string& text, const std::wstring& root, const Exclusions& exclusions, Snapshot& out) {
  out[root] = Entry{"key", ""};
  std::wstring key;
  // Stays true until the first header, so a value line before any key is dropped.
  bool key_excluded = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t pos = 1;
      key = root + L"\\" + ReadEscaped(line, pos, ']');
      key_excluded = exclusions.Excludes(key);
      if (!key_excluded) AddKeyWithParents(key, root.size(), exclusions, out);
      continue;
    }
    // What is neither a key nor a value, such as the file's heading line, is passed over.
    if (line[0] != '"' && line[0] != '@') continue;
    // Binary data goes on over lines that end in a backslash.
    while (!line.empty() && line.back() == '\\' && start < text.size()) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string more = text.substr(start, end - start);
      start = end + 1;
      if (!more.empty() && more.back() == '\r') more.pop_back();
      // The backslash and the next line's indentation go, so the hash covers the data as one run
      // of text and does not depend on where the lines were broken.
      line.pop_back();
      line += more.substr(more.find_first_not_of(' ') == std::string::npos ? more.size() : more.find_first_not_of(' '));
    }
    // Comes after the joining, so the continuation lines of an excluded key's value are used up
    // with it.
    if (key_excluded) continue;
    // Skips the opening quote or the @. From "Port"=dword:00000050 the name is Port and the hashed
    // rest is dword:00000050, so a change of type counts as well as one of data. The default value
    // has an empty name, and its entry ends in the bar.
    size_t pos = 1;
    const std::wstring name = line[0] == '@' ? std::wstring() : ReadEscaped(line, pos, '"');
    if (pos < line.size() && line[pos] == '=') ++pos;
    const std::wstring value = key + L"|" + name;
    if (exclusions.Excludes(value)) continue;
    char detail[64];
    std::snprintf(detail, sizeof(detail), "data=%016llx", static_cast<unsigned long long>(Fnv1a(line.substr(pos))));
    out[value] = Entry{"value", detail};
  }
}

// A folder for one saved hive, outside the C: drive so that it never shows
// in a picture of it.  Test programs in other prefixes share the build tree
// and may run under the same process id, so the folder is claimed by
// creating it.  Empty if none can be made.
std::wstring ClaimScratchFolder() {
  const std::wstring parent = kivo_test::BuildDir() + L"\\reliability";
  ::CreateDirectoryW(parent.c_str(), nullptr);
  for (;;) {
    const std::wstring folder = parent + L"\\" + kivo_test::ScratchName(L"hive");
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    // Only a name already taken is worth another round; any other error would come back each time.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return L"";
  }
}

std::string FileDetail(const WIN32_FIND_DATAW& data) {
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // A folder's write time is left out because adding or removing something inside it changes that
  // time, and the folder would then show as changed along with its content.
  if (directory) return read_only ? "read-only" : "";
  char text[96];
  // The high half counts units of 4 GiB: high 1 and low 5 give 4294967301.
  const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const unsigned long long time =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  std::snprintf(text, sizeof(text), "size=%llu time=%llu%s", size, time, read_only ? " read-only" : "");
  return text;
}

// Links are pictured, never entered.
void WalkFolder(const std::wstring& folder, const Exclusions& exclusions, Snapshot& out) {
  kivo_test::WalkTree(folder, [&](const std::wstring& relative, const WIN32_FIND_DATAW& data) {
    const std::wstring path = folder + relative;
    if (exclusions.Excludes(path)) return false;
    const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out[path] = Entry{directory ? "dir" : "file", FileDetail(data)};
    return directory && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  });
}

// The character behind the head must be a separator. HKCU\Software\Kivo|Port is therefore below
// HKCU\Software\Kivo, while HKCU\Software\Kivo2 is not.
bool StartsWithName(const std::wstring& name, const std::wstring& head) {
  if (name.size() <= head.size()) return false;
  const wchar_t next = name[head.size()];
  if (next != L'\\' && next != L'|') return false;
  return ::CompareStringOrdinal(name.c_str(), static_cast<int>(head.size()), head.c_str(),
                                static_cast<int>(head.size()), TRUE) == CSTR_EQUAL;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace

// Ignores case just as SameName does, so a container ordered by it holds names that differ only in
// case as one. The two must stay in step.
bool NameLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_LESS_THAN;
}

// An `exact` name matches only itself. For a registry key that also drops its values, since
// ParseSavedHive skips them, but its subkeys stay in the picture.
bool Exclusions::Excludes(const std::wstring& name) const {
  for (const auto& e : exact) {
    if (SameName(name, e)) return true;
  }
  for (const auto& b : below) {
    if (SameName(name, b) || StartsWithName(name, b)) return true;
  }
  return false;
}

Snapshot TakeRegistrySnapshot(const Exclusions& exclusions) {
  EnableBackupPrivilege();
  Snapshot out;
  const struct {
    HKEY root;
    const wchar_t* name;
  } roots[] = {{HKEY_CURRENT_USER, L"HKCU"}, {HKEY_LOCAL_MACHINE, L"HKLM"}};
  for (const auto& root : roots) {
    const std::wstring folder = ClaimScratchFolder();
    if (folder.empty()) {
      // The reason is kept as the root's detail, so a hive that could not be saved differs from a
      // picture in which it was.
      out[root.name] = Entry{"key", "not saved: no scratch folder"};
      continue;
    }
    // RegSaveKeyW refuses a file that already exists, which the newly claimed folder rules out.
    const std::wstring file = folder + L"\\hive.reg";
    const LONG rc = ::RegSaveKeyW(root.root, file.c_str(), nullptr);
    if (rc == ERROR_SUCCESS) {
      ParseSavedHive(kivo_test::ReadFileBytes(file), root.name, exclusions, out);
    } else {
      out[root.name] = Entry{"key", "not saved: " + std::to_string(rc)};
    }
    ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(folder.c_str());
  }
  return out;
}

Snapshot TakeDriveSnapshot(const std::wstring& root, const Exclusions& exclusions) {
  Snapshot out;
  WalkFolder(root, exclusions, out);
  return out;
}

Snapshot TakeSnapshot(const Exclusions& exclusions) {
  Snapshot out = TakeRegistrySnapshot(exclusions);
  // Given without a backslash, because WalkFolder adds one itself; the names then read C:\path.
  Snapshot drive = TakeDriveSnapshot(L"C:", exclusions);
  out.insert(drive.begin(), drive.end());
  return out;
}

// A changed entry lands in both sets: a file going from size=10 to size=12 is listed as removed
// and as added. Callers that expect a change must name it on both sides.
Difference Compare(const Snapshot& before, const Snapshot& after) {
  Difference difference;
  for (const auto& [name, entry] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      difference.removed.insert(name);
    } else if (!(found->second == entry)) {
      difference.removed.insert(name);
      difference.added.insert(found->first);
    }
  }
  // Changed entries were handled above, so this pass adds only names that are new.
  for (const auto& [name, entry] : after) {
    if (before.find(name) == before.end()) difference.added.insert(name);
  }
  return difference;
}

std::string Describe(const NameSet& names, size_t limit) {
  std::string text;
  size_t n = 0;
  for (const auto& name : names) {
    if (n++ == limit) {
      text += "  ... and " + std::to_string(names.size() - limit) + " more\n";
      break;
    }
    text += "  " + Utf16ToUtf8(name) + "\n";
  }
  return text;
}

}  // namespace kivo_reliability
