// A simulated client installation in the test prefix: the client's
// settings and registrations under HKEY_CURRENT_USER, its shortcut and
// folders in the six special folders, its install and application folders,
// and beside them things of other programs that must survive.  Everything
// is seeded by the constructor and removed again by the destructor, which
// also restores what the uninstaller changes for the whole prefix (the
// scheduled deletions) and stops the fake clients it started.
#pragma once

#include <string>
#include <vector>

#include "support/win.h"
#include "test_util.h"

namespace kivo_test {

class ClientInstallation {
 public:
  ClientInstallation();
  ~ClientInstallation();
  ClientInstallation(const ClientInstallation&) = delete;
  ClientInstallation& operator=(const ClientInstallation&) = delete;

  // False (with the reason) when the prefix is not in a state to seed.
  bool ready() const { return error_.empty(); }
  const std::wstring& error() const { return error_; }

  const std::wstring& install_dir() const { return install_dir_; }
  const std::wstring& settings_root() const { return settings_root_; }
  std::wstring application_dir() const { return settings_root_ + L"\\KivoInstall"; }
  std::wstring data_dir() const { return settings_root_ + L"\\Kivo"; }
  // A folder of the scratch tree that the uninstaller knows nothing about.
  const std::wstring& bin_dir() const { return bin_dir_; }
  const std::wstring& scratch() const { return root_.path(); }

  // A copy of the shipped uninstaller in `folder`; its path.
  std::wstring PlaceUninstaller(const std::wstring& folder) const;
  // The path of the uninstaller's temporary copy.
  static std::wstring TemporaryCopyPath();

  // Client settings under HKEY_CURRENT_USER.
  void SetSetting(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) const;

  // Copies the fake client as `folder`\kivo.exe, starts it and waits until
  // it holds the client's mutex.  The fixture stops it at the end.
  HANDLE StartClient(const std::wstring& folder);

  // The seeded things, by label, that exist now.
  std::vector<std::wstring> Present() const;
  // All seeded things, and those of them that a full run must leave.
  std::vector<std::wstring> Everything() const;
  std::vector<std::wstring> Survivors() const;

  // A special folder's path as a 32-bit program sees it.
  static std::wstring SpecialFolder(int csidl);

 private:
  struct Item {
    std::wstring label;
    bool client_owned;  // removed by a full run
    HKEY root;          // null: a file or folder at `path`
    std::wstring path;
    std::wstring value;  // a registry value in the key `path`; empty: the key
  };
  bool Exists(const Item& item) const;
  void Seed();
  void Remove();

  ScopedTempDir root_;
  std::wstring error_;
  std::wstring install_dir_;
  std::wstring settings_root_;
  std::wstring bin_dir_;
  std::vector<Item> items_;
  std::vector<HANDLE> clients_;
  bool had_pending_ = false;
  std::vector<BYTE> pending_;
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
  std::vector<std::wstring> saved_commands_;
};

// Points a shell folder of the current user at a folder that does not
// exist, so that the shell cannot locate it, while it lives.
class ScopedMissingShellFolder {
 public:
  explicit ScopedMissingShellFolder(const std::wstring& value_name, const std::wstring& missing_path);
  ~ScopedMissingShellFolder();
  ScopedMissingShellFolder(const ScopedMissingShellFolder&) = delete;
  ScopedMissingShellFolder& operator=(const ScopedMissingShellFolder&) = delete;

 private:
  struct Saved {
    std::wstring key;
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  std::wstring value_name_;
  std::vector<Saved> saved_;
};

// The scheduled deletions of the prefix, as (source, target) pairs.
std::vector<std::pair<std::wstring, std::wstring>> PendingFileRenames();

}  // namespace kivo_test
