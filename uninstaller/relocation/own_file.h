// With -wait the first instance runs while the copy removes the install
// folder that holds its file.  That file leaves the folder for the copy's
// (on the same volume a rename, which a running program's file allows) and
// waits there for the deletion at the next restart; where it cannot leave,
// it waits in place, with its folder once nothing else is in it.
#pragma once

#include <string>

namespace kivo {

struct OwnFile {
  std::wstring path;      // where it was
  std::wstring moved_to;  // where it went; empty while it stays
};

// Moves the file into `copy_folder`; where it cannot (the temporary folder
// on another volume), it stays, with one log line, and the copy, which
// knows its name, finds it there.  Called once the copy runs, so that a
// copy that never runs leaves the install folder as it was; the copy comes
// to the install folder only after its own start-up and its other removals.
void MoveOwnFile(const std::wstring& copy_folder, OwnFile* own);

// Whether `folder` holds `file` and nothing else than it and the folders on
// the way to it.
bool HoldsNothingBut(const std::wstring& folder, const std::wstring& file);

// Once a waited-for copy has ended: this instance's own file goes back to
// its folder when the uninstall left that folder (a No, say), and is
// otherwise left for the deletion at the next restart, with the folder it
// stayed in when it could not leave it.
void SettleOwnFile(OwnFile* own);

}  // namespace kivo
