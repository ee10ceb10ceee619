// What the programs do before their entry point, in this order.  Only the
// programs call these (from their process_objects.cpp); a test program
// links the library without them.
#pragma once

#include <exception>

#include "support/log/log.h"

namespace kivo {

// Runs one step of a program's start-up: nothing may leave a constructor
// that runs before the entry point (the runtime would end the process
// without a word), so what the step raises is logged after `what_failed`
// and the start-up goes on.
template <typename Step>
void RunStartupStep(const char* what_failed, Step step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    LogPrintf("%s: %s", what_failed, e.what());
  } catch (...) {
    LogPrintf("%s.", what_failed);
  }
}

// Resolves the data folder, then the install folder, so that both are
// cached before the flow runs (the uninstaller removes the settings key
// later).  Failures are logged; nothing escapes.
void ResolveStartupFolders() noexcept;

// Creates the process-wide dispatch queue labelled "global" with its one
// worker.  Failures are logged; nothing escapes.
void StartGlobalQueue() noexcept;

}  // namespace kivo
