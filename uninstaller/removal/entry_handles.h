// Files and folders reached through handles: each entry opened relative to
// its folder's open handle, as it is at that moment and never through a
// reparse point at its own name, listed through its own handle and deleted
// through it.  A name that changes after it was listed is opened as what it
// has become; renaming a folder above an open handle changes nothing of what
// the handle reaches.  Errors are the system's codes (ERROR_...).
#pragma once

#include <string>
#include <vector>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {

// A link: a name-surrogate reparse point (a junction, a symbolic link),
// which leads to another name.  Every other reparse point (a cloud
// placeholder, a compressed or deduplicated file, an app execution alias, a
// socket) is an ordinary file or folder.
bool IsNameSurrogate(DWORD attributes, DWORD reparse_tag);

// The entry `name` of the folder open at `folder`, opened with `access`
// (and SYNCHRONIZE, for synchronous use), shared with everyone, not
// following a reparse point at the name; `folder_only` refuses anything
// but a folder.  An empty name opens the object at `folder` itself again,
// with the new access.  Empty, with `*error`, when it cannot be opened.
ktl::unique_hfile OpenBelow(HANDLE folder, const std::wstring& name, ACCESS_MASK access, bool folder_only,
                            DWORD* error);

// The attributes and reparse tag of the object at `handle` (opened with
// FILE_READ_ATTRIBUTES).
struct EntryKind {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
};
bool QueryKind(HANDLE handle, EntryKind* kind, DWORD* error);

struct ListedEntry {
  std::wstring name;
  EntryKind kind;  // as the listing gave it, before anything was opened
};

// The entries of the folder open at `folder` (with FILE_LIST_DIRECTORY),
// "." and ".." aside, the reparse tag of each from its record.  False,
// with `*error`, when the listing fails.
bool ListFolder(HANDLE folder, std::vector<ListedEntry>* entries, DWORD* error);

// Deletes through their handles (opened with DELETE and
// FILE_READ_ATTRIBUTES), read-only ones too.  Where the system has them,
// with POSIX semantics, so that a name goes the moment its handle closes,
// even while another program still holds the file; elsewhere (before
// Windows 10 1809, file systems without them, Wine) as each handle's
// close deletes it, with read-only cleared through the handle first.
class HandleDeleter {
 public:
  // Marks the object at `handle`, of attributes `attributes`, for deletion
  // when `handle` closes; ERROR_SUCCESS, or why it cannot go (a folder that
  // is not empty, a running program).
  DWORD MarkForDeletion(HANDLE handle, DWORD attributes);

 private:
  bool posix_semantics_ = true;
};

}  // namespace kivo
