// The temporary folder, resolved once: where a handle opened on its name
// really is, with its short names spelt out and the links on the way
// followed.  Where the system cannot tell (a RAM disk, a drive outside the
// mount manager), the name as given.
#pragma once

#include <string>

namespace kivo {

struct TemporaryFolder {
  std::wstring path;
  bool resolved = false;  // `path` is a final path, and so are those of what is made below it
};

// False, with the reason logged ("Temporary copy not started, ..."), when
// the folder cannot be opened; a folder used by its name is logged too.
bool ResolveTemporaryFolder(const char* temp_dir, TemporaryFolder* folder);

// Where the folder really is; empty, and nothing logged, when it cannot be
// opened or the system cannot tell.
std::wstring WhereTemporaryFolderIs(const char* temp_dir);

}  // namespace kivo
