// Gathers what became of each target of the removal, for removal_report.h.
// Each target is looked at before its removal and again after it: there
// before and gone after is removed, never there is absent, and still there
// is left, with the reason the removal met (tree_removal.h): the first link
// in it, else the first thing in it that the system would not let go.
#pragma once

#include <array>
#include <iterator>
#include <string>

#include "uninstaller/removal/registry_entries.h"
#include "uninstaller/removal/removal_report.h"
#include "uninstaller/removal/tree_removal.h"

namespace kivo {

// A file or folder, looked at when made and again by Record, after
// `removal` of it.
class PathTarget {
 public:
  explicit PathTarget(std::string path);
  TargetRecord Record(const TreeRemoval& removal) const;

 private:
  std::string path_;
  bool was_there_;
};

// The client's registry entries (kClientRegistryEntries), looked at when
// made and again by Record, which adds one record for each, in the table's
// order.
class RegistryTargets {
 public:
  RegistryTargets();
  void Record(RemovalRecords* records) const;

 private:
  std::array<bool, std::size(kClientRegistryEntries)> were_there_{};
};

// A target that could not even be named (its special folder or the
// application folder cannot be located).
TargetRecord UnlocatedTarget(const std::string& name, const char* why);

// DeleteSpecialFolderTargets and DeleteClientFiles (shell_cleanup.h), with
// the same results, adding what became of each target to `records`.
bool DeleteSpecialFolderTargets(RemovalRecords* records);
bool DeleteClientFiles(const char* application_dir, RemovalRecords* records);

// The application folder and its executable, for when the folder's path
// cannot be had (`why`).
void RecordUnlocatedClientFiles(const char* why, RemovalRecords* records);

}  // namespace kivo
