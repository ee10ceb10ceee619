// The client's folders, each resolved once per process and cached.  Paths
// are UTF-8, as the registry or the system gives them: no trailing
// backslash is added or removed.  A setting whose UTF-8 form does not fit
// its 260-byte buffer is logged and counts as absent, so that the folder
// takes its fallback instead of stopping the program.
#pragma once

#include <string>

// The UTF-8 path of a shell folder (SHGetFolderPathW, never created).
// Throws std::invalid_argument("GetFolderPath") for an invalid CSIDL.
std::string GetFolderPath(int csidl);

// "UserSettingsPath", or the roaming application-data folder; empty when
// the shell gives none (an empty answer), and then every folder built from
// it is unavailable: nothing is made or removed at a drive's root.
const char* kivoGetUserSettingsPath();
// The user settings root + "\KivoInstall" (created); null when unavailable.
const char* kivoGetApplicationDir();
// "InstallDir" (even empty), else the application folder, else
// <program files>\Kivo; empty when the shell gives no program files folder.
std::string kivoGetInstallDir();
// The user settings root + "\Kivo" (created); empty, and not created, when
// the root is not known.
std::string kivoGetDataDir();
// The system's temporary folder (with its trailing backslash), else the
// user settings root + "\Temp"; empty when neither is known.
const char* kivoGetTempDir();
namespace kivo {
// Takes back the folders that this process's resolutions created (the data
// folder, the application folder), each only while it is still empty: for a
// run that ends without its work, so that its start-up leaves nothing where
// another run has just removed it.
void RemoveFoldersItMade();
}  // namespace kivo
// The running program's own file.  Throws boost::system::system_error when
// the system cannot give it, std::runtime_error when it does not fit.
std::string kivoGetThisFilename();
