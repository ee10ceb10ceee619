// The starter's own file left in the install folder: a starter that waits
// for its copy (-wait) and could not move its file out of the install
// folder (own_file.h) leaves it there for the deletion at the next restart.
#pragma once

#include "uninstaller/removal/removal_report.h"

namespace kivo {

// Whether this copy's starter left its own file in the install folder, and
// it is there now.
bool StartersFileIsThere();

// Whether something is left, and each target left (`records`) holds
// nothing but the starter's file and the folders on the way to it; logged
// when so.
bool OnlyTheStartersFileIsLeft(const RemovalRecords& records);

}  // namespace kivo
