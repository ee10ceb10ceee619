// What of a file or folder can be deleted without reaching through a link.
// The tree is looked at through handles opened on the names themselves,
// never through a link, and is left as it is.  A name is a link when it
// carries a reparse point (a junction, a symbolic link) or when the system
// places it elsewhere than below its folder (how Wine shows a Unix symbolic
// link, as a plain file or folder).  A second name of a file (a hard link)
// is no link here: deleting a name leaves the other's data.
#pragma once

#include <string>
#include <vector>

namespace kivo {

struct LinkFreeParts {
  // Names whose whole tree holds no link, each to be deleted with all it
  // holds: the target alone when its tree holds none, else the link-free
  // entries beside the links, and never a folder on the way to one.
  std::vector<std::wstring> whole;
  // Links found; nothing below them was looked at.
  std::vector<std::wstring> links;
  // Names that could not be looked at (no rights to list, say), left like
  // links since they may hold one.
  std::vector<std::wstring> unseen;
};

// The parts of the tree at `path` that may go.  Nothing at the path gives
// no parts at all.  Paths in the parts are `path` made full, joined with
// the names below it.
LinkFreeParts FindLinkFreeParts(const std::wstring& path);

}  // namespace kivo
