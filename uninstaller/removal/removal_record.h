// Gathers what became of each target of the removal, for removal_report.h.
// Each target is looked at before its removal and again after it: there
// before and gone after is removed, never there is absent, and still there
// is left, with the reason the removal met (tree_removal.h): the first link
// in it, else the first thing in it that the system would not let go.
#pragma once

#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "uninstaller/removal/registry_entries.h"
#include "uninstaller/removal/removal_report.h"
#include "uninstaller/removal/removal_sink.h"
#include "uninstaller/removal/tree_removal.h"

namespace kivo {

// A file or folder, looked at when made and again by Record, after
// `removal` of it.
class PathTarget {
 public:
  explicit PathTarget(std::string path);
  TargetRecord Record(const TreeRemoval& removal) const;
  const std::string& path() const { return path_; }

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

// Keeps what became of each target that the removal tells of, in the order
// it tells them, and writes them to the log file (removal_report.h) once
// the removal is done.
class RemovalRecorder final : public RemovalSink {
 public:
  void BeforeRegistryRemoval() override;
  void AfterRegistryRemoval() override;
  void BeforePathRemoval(const std::string& path) override;
  void AfterPathRemoval(const std::string& path, const TreeRemoval& removal) override;
  void SpecialFolderNotLocated(const char* leaf, int csidl) override;
  void ClientFilesNotLocated(const char* why) override;
  void RemovalDone(const char* result_text, bool shown) override;

  const RemovalRecords& records() const { return records_; }

 private:
  RemovalRecords records_;
  std::optional<RegistryTargets> registry_;
  std::vector<PathTarget> watched_;  // looked at, not yet removed
};

}  // namespace kivo
