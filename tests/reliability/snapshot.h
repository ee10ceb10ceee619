// Whole-machine pictures of a Wine prefix, taken before and after a run, and
// their difference: every registry key and value below HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE (both registry views) and every file and folder of the
// C: drive.  Entries are named by one text each, so that a difference is two
// plain sets: what went and what came (a changed entry is in both).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kivo_reliability {

// A registry key is named "HKCU\Software\Kivo" (the 64-bit view, so that
// the 32-bit view shows under its Wow6432Node keys), a value
// "HKCU\Software\Kivo\Client|InstallDir".  A file or folder is named by its
// full path, "C:\users\...\Kivo.lnk".
struct Entry {
  std::string kind;  // "key", "value", "dir", "file"
  std::string detail;  // value type and data, file size and time, as text
  bool operator==(const Entry& other) const { return kind == other.kind && detail == other.detail; }
};

// Names compared as Windows compares them: without regard to letter case.
struct NameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using NameSet = std::set<std::wstring, NameLess>;

using Snapshot = std::map<std::wstring, Entry, NameLess>;

// Parts of the prefix that change on their own while programs run, and so
// say nothing about the program under test.  A name is left out when it
// equals one of `exact` or starts with one of `below` followed by '\' or
// '|' (case-insensitive, as Windows compares names).
struct Exclusions {
  std::vector<std::wstring> exact;
  std::vector<std::wstring> below;
  bool Excludes(const std::wstring& name) const;
};

// The registry (both roots) and the C: drive, each entry tested against
// `exclusions`.  Folders that are reparse points are listed but not entered.
Snapshot TakeSnapshot(const Exclusions& exclusions);
Snapshot TakeRegistrySnapshot(const Exclusions& exclusions);
Snapshot TakeDriveSnapshot(const std::wstring& root, const Exclusions& exclusions);

struct Difference {
  NameSet removed;  // in before, not in after (or changed)
  NameSet added;    // in after, not in before (or changed)
  bool empty() const { return removed.empty() && added.empty(); }
};

Difference Compare(const Snapshot& before, const Snapshot& after);

// One line per name (UTF-8), for failure messages, cut after `limit` lines.
std::string Describe(const NameSet& names, size_t limit = 60);

}  // namespace kivo_reliability
