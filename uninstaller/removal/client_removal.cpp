#include "uninstaller/removal/client_removal.h"

#include <iterator>
#include <string>

#include "support/client/client.h"
#include "support/client/folders.h"
#include "support/log/log.h"
#include "uninstaller/removal/registry_cleanup.h"
#include "uninstaller/removal/shell_cleanup.h"

namespace kivo {
namespace {

// True when every registration of the client is gone afterwards, or was
// never there.  The removals' own results cannot say so: a key that was
// never there fails them, and a group stops at its first failure.
bool RemoveRegistryEntries(RemovalSink* sink) {
  sink->BeforeRegistryRemoval();
  // The application folder is built from the user settings root, which
  // comes from the settings key removed here: a root that start-up could
  // not resolve is resolved now, while the key is still there.
  kivoGetUserSettingsPath();
  DeleteClientRegistryEntries();
  const bool gone = ClientRegistrationsGone();
  sink->AfterRegistryRemoval();
  return gone;
}

// The application folder is the user settings root with "\KivoInstall"
// joined in a 260-byte buffer.  A root too long for that gives a cut name,
// or the root itself: a folder of the user's, never to be deleted.
bool IsWholeApplicationDir(const char* application_dir) {
  return std::string(kivoGetUserSettingsPath()) + kApplicationDirLeaf == application_dir;
}

// True when every special folder and the application folder were located
// and nothing that was there is left behind, the client's files included.
bool RemoveFilesAndFolders(RemovalSink* sink) {
  const bool special_folders_clean =
      DeleteSpecialFolderTargets(kSpecialFolderTargets, std::size(kSpecialFolderTargets), sink);
  // Asked only now: the application folder is built from the user settings
  // root cached at start-up, and may be created here.
  const char* application_dir = kivoGetApplicationDir();
  if (application_dir == nullptr) {
    // Its place is unknown (a root on a drive that is not there, a failed
    // call on the way): the client's files may well still be there.
    LogPrintf("Application directory could not be located, it is not deleted.");
    sink->ClientFilesNotLocated("the application folder could not be located");
    return false;
  }
  if (!IsWholeApplicationDir(application_dir)) {
    LogPrintf("Application directory path was cut, it is not deleted: [%s]", application_dir);
    sink->ClientFilesNotLocated("its path was cut");
    return false;
  }
  return DeleteClientFiles(application_dir, sink) && special_folders_clean;
}

}  // namespace

bool RemoveTheClient(RemovalSink* sink) {
  const bool registry_gone = RemoveRegistryEntries(sink);
  return RemoveFilesAndFolders(sink) && registry_gone;
}

}  // namespace kivo
