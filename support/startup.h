// What the programs do before their entry point, in this order.  Only the
// programs call these (from their process_objects.cpp); a test program
// links the library without them.
#pragma once

namespace kivo {

// Resolves the data folder, then the install folder, so that both are
// cached before the flow runs (the uninstaller removes the settings key
// later).  Failures are logged; nothing escapes.
void ResolveStartupFolders() noexcept;

// Creates the process-wide dispatch queue labelled "global" with its one
// worker.  Failures are logged; nothing escapes.
void StartGlobalQueue() noexcept;

}  // namespace kivo
