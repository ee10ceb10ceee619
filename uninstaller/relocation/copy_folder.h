// The copy's folder: a new one below the temporary folder, under a name no
// one can foresee and with the user's rights only, held from its making on
// so that no one can rename or delete it while the copy needs it.
#pragma once

#include "uninstaller/relocation/made_copy.h"
#include "uninstaller/relocation/temporary_folder.h"

namespace kivo {

// Makes the folder and holds it in `made` (its path, handle and final
// path).  False, with the reason logged ("Temporary copy not started,
// ..."), when no name can be drawn, none is free, the folder cannot be
// made, or what its name reaches is not the folder made.
bool MakeCopyFolder(const TemporaryFolder& temp, MadeCopy* made);

}  // namespace kivo
