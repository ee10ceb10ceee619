// A client installation seeded from the footprint tables: the client's
// settings and registrations under HKEY_CURRENT_USER, its shortcut and
// folders in the six special folders, its install and application folders,
// and beside them things of other programs that must survive.  Everything
// is seeded by the constructor, which also removes temporary copies of the
// uninstaller left from elsewhere, and removed again by the destructor,
// which removes the copies, restores what the uninstaller changes for the
// whole prefix (the scheduled deletions) and stops the fake clients it
// started.
#pragma once

#include <string>
#include <vector>

#include "common/files.h"
#include "common/installation_items.h"
#include "common/processes.h"
#include "common/registry.h"
#include "support/win/win.h"

namespace kivo_test {

// The uninstaller's temporary copies: each relocation makes a folder of its
// own in the temporary folder, "kivoUninstall-" and 16 hex digits, with the
// copy "kivoUninstall.exe" in it.  The folders of that form that are there
// now, and the copies in them, each as a full path, in no fixed order.
std::vector<std::wstring> TemporaryCopyFolders();
std::vector<std::wstring> TemporaryCopies();
// The folder that holds a file (its path without the file's name).
std::wstring FolderOf(const std::wstring& path);
// Waits at most `wait_ms` for the copies to end, stops those that still
// run, and removes every copy and its folder.
void RemoveTemporaryCopies(DWORD wait_ms);

enum class InstallFolder {
  kOwnFolder,     // a folder of the scratch tree, which no removal names
  kProgramFiles,  // the client's folder in the program files, one of its targets
};

class ClientInstallation {
 public:
  explicit ClientInstallation(InstallFolder where = InstallFolder::kOwnFolder);
  ~ClientInstallation();
  ClientInstallation(const ClientInstallation&) = delete;
  ClientInstallation& operator=(const ClientInstallation&) = delete;

  // False (with the reason) when the prefix is not in a state to seed, or
  // the seeding failed.
  bool ready() const { return error_.empty(); }
  const std::wstring& error() const { return error_; }

  const std::wstring& install_dir() const { return install_dir_; }
  const std::wstring& settings_root() const { return settings_root_; }
  std::wstring application_dir() const;
  std::wstring data_dir() const;
  // A folder of the scratch tree that the uninstaller knows nothing about.
  const std::wstring& bin_dir() const { return bin_dir_; }
  const std::wstring& scratch() const { return root_.path(); }

  // A copy of the shipped uninstaller in `folder`; its path.
  std::wstring PlaceUninstaller(const std::wstring& folder) const;

  // Client settings under HKEY_CURRENT_USER.
  void SetSetting(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) const;

  // Copies the stand-in client as `folder`\kivo.exe, starts it holding the
  // client's mutex and waits until it holds it.  The fixture stops it at the end.
  HANDLE StartClient(const std::wstring& folder);

  // The seeded things, by label, that exist now.
  std::vector<std::wstring> Present() const;
  // All seeded things, and those of them that a full run must leave.
  std::vector<std::wstring> Everything() const;
  std::vector<std::wstring> Survivors() const;

 private:
  // The labelled items that `keep` accepts, in seeding order.
  template <typename Keep>
  std::vector<std::wstring> Labels(Keep keep) const;
  void Seed(InstallFolder where);
  void AddRegistry();
  void AddFiles(InstallFolder where);
  void AddKey(const std::wstring& label, const std::wstring& key, Fate fate);
  void AddValue(const std::wstring& label, const std::wstring& key, const std::wstring& name,
                const std::wstring& data, Fate fate);
  void AddFile(const std::wstring& label, const std::wstring& path, Fate fate);
  void AddFolder(const std::wstring& label, const std::wstring& path, Fate fate);

  ScopedTempDir root_;
  ScopedPendingRenames pending_renames_;
  std::wstring error_;
  std::wstring install_dir_;
  std::wstring settings_root_;
  std::wstring bin_dir_;
  InstallationItems items_;
  SeededItems seeded_;
  std::vector<ChildProcess> clients_;
};

// Registers the URL recorder as the prefix's browser for http and https
// while it lives, recording into a file of its own.
class ScopedUrlRecorder {
 public:
  explicit ScopedUrlRecorder(const std::wstring& record_file);
  ~ScopedUrlRecorder();
  ScopedUrlRecorder(const ScopedUrlRecorder&) = delete;
  ScopedUrlRecorder& operator=(const ScopedUrlRecorder&) = delete;

  // What the recorder wrote, once no recorder runs any more.
  std::string Record() const;

 private:
  std::wstring record_file_;
  std::vector<SavedRegValue> saved_commands_;
};

}  // namespace kivo_test
