// The removal of the client for the current user, in its order: the
// registry entries (registry_cleanup.h), then the shortcut and folders in
// the special folders and the client's files in its application folder
// (shell_cleanup.h).  Each target is told to the sink as it is taken, so
// that the run has one way through with a record or without one.
#pragma once

#include "uninstaller/removal/removal_sink.h"

namespace kivo {

// True when every registration, special folder target and client file is
// gone afterwards or was never there, and every special folder and the
// application folder could be located.
bool RemoveTheClient(RemovalSink* sink);

}  // namespace kivo
