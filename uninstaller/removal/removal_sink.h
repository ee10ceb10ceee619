// What the removal tells of its targets as it takes them, so that what
// became of each can be recorded (removal_record.h).  The removal makes the
// same calls of the system whatever it tells; a sink that looks at the
// targets makes calls of its own, and one that records nothing
// (NoRecords) makes none.
#pragma once

#include <string>

#include "uninstaller/removal/tree_removal.h"

namespace kivo {

class RemovalSink {
 public:
  RemovalSink() = default;
  RemovalSink(const RemovalSink&) = delete;
  RemovalSink& operator=(const RemovalSink&) = delete;
  virtual ~RemovalSink() = default;

  // Around the removal of the client's registry entries (registry_entries.h).
  virtual void BeforeRegistryRemoval() = 0;
  virtual void AfterRegistryRemoval() = 0;

  // Around the removal of the file or folder at the UTF-8 `path`, which
  // came to `removal`.  Another path may be removed in between.
  virtual void BeforePathRemoval(const std::string& path) = 0;
  virtual void AfterPathRemoval(const std::string& path, const TreeRemoval& removal) = 0;

  // A target that could not even be named: the special folder `csidl` that
  // `leaf` is joined to could not be located; the application folder's path
  // could not be had (`why`), so neither it nor its executable was removed.
  virtual void SpecialFolderNotLocated(const char* leaf, int csidl) = 0;
  virtual void ClientFilesNotLocated(const char* why) = 0;

  // The removal is over, with the result `result_text`, shown to the user
  // or not (`shown`).
  virtual void RemovalDone(const char* result_text, bool shown) = 0;
};

// The run without a record: nothing kept, nothing looked at.
class NoRecords final : public RemovalSink {
 public:
  void BeforeRegistryRemoval() override {}
  void AfterRegistryRemoval() override {}
  void BeforePathRemoval(const std::string& /*path*/) override {}
  void AfterPathRemoval(const std::string& /*path*/, const TreeRemoval& /*removal*/) override {}
  void SpecialFolderNotLocated(const char* /*leaf*/, int /*csidl*/) override {}
  void ClientFilesNotLocated(const char* /*why*/) override {}
  void RemovalDone(const char* /*result_text*/, bool /*shown*/) override {}
};

}  // namespace kivo
