// Removal of a file or folder with all it holds, through handles, bottom
// up: the target opened relative to its folder, each folder listed through
// its own handle, each entry opened relative to that handle and deleted
// through its own (uninstaller/entry_handles.h).  Nothing is looked at
// first and deleted by its name later, so a name swapped for a link while
// the removal runs is met as the link it has become.
//
// A link (a name-surrogate reparse point, or a name that the system places
// elsewhere than in its folder, which is how Wine shows a Unix symbolic
// link) is never followed: it stays, with what it leads to, and so do the
// folders on the way to it.  A file in use, or anything else the system
// will not let go, stays too; the rest goes.  A second name of a file (a
// hard link) is no link here: deleting a name leaves the other's data.
#pragma once

#include <string>
#include <vector>

#include "support/win/win.h"

namespace kivo {

struct TreeRemoval {
  // Nothing is at the path afterwards, and nothing was left on the way.
  bool gone = false;
  // The links met and left, in the order met; paths as the target's path
  // made full, joined with the names below it.
  std::vector<std::wstring> links;
  // The first entry that stayed for a reason of its own (not because a
  // link or such an entry is in it): what could not be opened, told,
  // listed or deleted, and the system's error.  Empty when there was none.
  std::wstring kept;
  DWORD kept_error = ERROR_SUCCESS;
  bool kept_unlisted = false;  // `kept` is a folder that could not be listed
};

// Removes the file or folder at `path`.  The folder that holds it is
// opened by its name, following links, as the system names it; nothing
// at the path gives `gone` and nothing else.
TreeRemoval RemoveTree(const std::wstring& path);

}  // namespace kivo
