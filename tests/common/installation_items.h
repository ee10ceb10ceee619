// An installation as the tests see it: registry keys and values and files
// and folders, each with its fate under a full uninstall, seeded into the
// prefix and taken back again: the one way the tests install anything.  The
// fixed installation of the end-to-end tests (ClientInstallation) and the
// reliability tests' profiles are lists of these items built from the
// footprint tables; the restarter's installation (RestarterInstallation)
// and the fault scenarios' are lists of them too.
#pragma once

#include <string>
#include <vector>

#include "support/win/win.h"

namespace kivo_test {

// What a full uninstall does with a seeded item.
enum class Fate { kStays, kGoes };

// A key (is_value false) or one value of a key, in the registry view the
// 32-bit programs see.
struct RegistryItem {
  HKEY root = HKEY_CURRENT_USER;
  std::wstring key;
  bool is_value = false;
  std::wstring name;
  DWORD type = REG_SZ;
  std::wstring text;  // REG_SZ data, stored with its terminator
  bool raw = false;   // store `bytes` as they are instead
  std::string bytes;
  Fate fate = Fate::kStays;
  // How a test names it; empty for what no test names on its own (a value
  // of a named key, the content of a named folder, a scratch folder).
  std::wstring label = {};
};

struct FileItem {
  std::wstring path;
  bool directory = false;
  std::string bytes;       // a file's content, unless copied
  std::wstring copy_from;  // a program file copied here
  Fate fate = Fate::kStays;
  DWORD attributes = 0;  // set once everything is made, for instance FILE_ATTRIBUTE_READONLY
  std::wstring label = {};  // as for RegistryItem
};

// The items of one installation, in the order they are made: a key before
// its values and subkeys, a folder before what it holds.
struct InstallationItems {
  std::vector<RegistryItem> registry;
  std::vector<FileItem> files;
};

RegistryItem KeyItem(HKEY root, const std::wstring& key, Fate fate);
// A REG_SZ value, stored with its terminator.
RegistryItem TextValue(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text,
                       Fate fate);

bool Exists(const RegistryItem& item);
bool Exists(const FileItem& item);

// Seeds items, noting what the seeding made that was not there, and takes
// all of that back when it goes: a seeded folder goes with whatever came
// into it since, a made key with all below it.
class SeededItems {
 public:
  SeededItems() = default;
  ~SeededItems();
  SeededItems(const SeededItems&) = delete;
  SeededItems& operator=(const SeededItems&) = delete;

  // Makes the items, missing parents included; an empty text on success,
  // else the call that failed, on what, and its error code.
  std::string Seed(const InstallationItems& items);
  // Takes back what Seed made, latest first; may be called more than once.
  void Remove();

 private:
  struct Made {
    HKEY root;  // null: a file or folder at `path`
    std::wstring path;
    bool is_value;       // a value made in the existing key `path`
    std::wstring value;
  };
  std::string SeedRegistry(const RegistryItem& item);
  std::string SeedFile(const FileItem& item);
  void NoteMissing(const RegistryItem& item);
  void NoteMissing(const FileItem& item);

  std::vector<Made> made_;
};

}  // namespace kivo_test
