// Deletion through a handle, never through a name that may lead elsewhere
// by the time it is used.
#pragma once

#include "support/win/win.h"

namespace kivo {

// What `handle` reaches is deleted when its last handle goes; a folder only
// if it is empty by then.  The handle needs DELETE access.
void MarkForDeletion(HANDLE handle);

}  // namespace kivo
