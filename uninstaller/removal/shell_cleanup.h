// Removal of the client's shortcut and folders in the shell's special
// folders, and of the client's files in its application folder.  Every
// deletion goes through handles, bottom up, with no user interface at all
// and nothing put in the Recycle Bin; a folder goes with all it holds
// (uninstaller/tree_removal.h).
//
// No deletion follows a link, not even one that takes the place of a name
// while the removal runs: a target that is a link, and the folders on the
// way to a link inside one, stay, with what the links point to; the rest
// of such a target still goes.
//
// Each operation answers whether its targets are gone: true when a target
// is absent afterwards, also when it was never there; false when it is
// still there (a file in use, no rights, a link in it or a link itself),
// when its path is too long, or when its special folder cannot be
// located.  Each link left is logged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "support/win/win.h"
#include "uninstaller/removal/removal_sink.h"
#include "uninstaller/removal/tree_removal.h"

#include <shlobj.h>

namespace kivo {

struct SpecialFolderTarget {
  const char* leaf;  // joined to the folder's path as text, so it starts with '\'
  int csidl;
};

// What the client's installer creates in the special folders, in the order
// they are removed.  On 64-bit Windows a 32-bit program gets the 32-bit
// program files folder, where the default install folder lies.
inline constexpr SpecialFolderTarget kSpecialFolderTargets[] = {
    {"\\Kivo.lnk", CSIDL_DESKTOPDIRECTORY},
    {"\\Kivo", CSIDL_APPDATA},
    {"\\Kivo", CSIDL_COMMON_APPDATA},
    {"\\Kivo", CSIDL_PROGRAMS},
    {"\\Kivo", CSIDL_COMMON_PROGRAMS},
    {"\\Kivo", CSIDL_PROGRAM_FILES},
};

// Removes the file or folder at the UTF-8 `path`, but for links and what
// leads to them, and logs each link left.  A path of MAX_PATH or more
// UTF-16 units, which no special folder gives, or one with an embedded NUL
// is left as it is and is not gone.
TreeRemoval RemovePath(const std::string& path);

}  // namespace kivo

// kivo::RemovePath(path).gone: true when nothing is left at the path
// afterwards and no link was met.
bool ShellDeletePath(const std::string& path);

// The path of the special folder `folder` (a CSIDL) followed by `leaf`;
// nothing when the folder cannot be located.
std::optional<std::string> SpecialFolderTargetPath(const char* leaf, int folder);

// Deletes the special folder `folder` (a CSIDL) followed by `leaf`.  False
// when the folder cannot be located or the target stays; true when it is
// gone or was never there.
bool DeleteInSpecialFolder(const char* leaf, int folder);

// DeleteInSpecialFolder for each target in order, every one tried whatever
// the others gave; true when each returned true.  Each target is told to
// `sink` as it is taken.  Without `sink` nothing is told; without
// arguments: the client's kSpecialFolderTargets.
bool DeleteSpecialFolderTargets(const kivo::SpecialFolderTarget* targets, size_t count, kivo::RemovalSink* sink);
bool DeleteSpecialFolderTargets(const kivo::SpecialFolderTarget* targets, size_t count);
bool DeleteSpecialFolderTargets();

// Deletes `application_dir` + "\kivo.exe", then the folder itself.  True
// when the folder is gone afterwards (with the executable in it) or was
// never there; null or empty (no application folder) deletes nothing and
// gives true.  Both targets are told to `sink`, when given.
bool DeleteClientFiles(const char* application_dir, kivo::RemovalSink* sink);
bool DeleteClientFiles(const char* application_dir);
