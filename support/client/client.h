// The client program's fixed names: what its installer and the client itself
// create, and what both tools rely on.  They must stay equal to what the
// client and its installer use.
#pragma once

namespace kivo {

// The client's program file and the leaf joined to the install folder.
inline constexpr char kClientExeName[] = "kivo.exe";
inline constexpr char kClientExeLeaf[] = "\\kivo.exe";
inline constexpr wchar_t kClientExeLeafW[] = L"\\kivo.exe";

// Held by the running client.
inline constexpr char kClientMutexName[] = "KivoClientExe";

// The client's settings, under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
inline constexpr char kClientKeyPath[] = "Software\\Kivo\\Client";
inline constexpr wchar_t kClientKeyPathW[] = L"Software\\Kivo\\Client";
inline constexpr char kInstallDirValue[] = "InstallDir";
inline constexpr char kUserSettingsPathValue[] = "UserSettingsPath";
inline constexpr char kUninstallSurveyUrlValue[] = "UninstallSurveyURL";

// Folder leaves below the user settings root.
inline constexpr char kApplicationDirLeaf[] = "\\KivoInstall";
inline constexpr char kDataDirLeaf[] = "\\Kivo";
inline constexpr char kTempDirLeaf[] = "\\Temp";
// The default install folder below the program files folder.
inline constexpr char kProgramFilesLeaf[] = "\\Kivo";

// The identifier under which the client's installer registers the browser
// detection plug-in with Mozilla-style browsers (below
// HKCU\Software\MozillaPlugins).  It must equal the installer's.
inline constexpr char kDetectionPluginId[] = "tandrel.com/KivoDetection";

// The option with which the crashed client starts the restarter.
inline constexpr char kCrashedPidOption[] = "-crashedpid";
// The variable in which the restarter hands the client it starts the count
// of its restarts in a row; the client's crash handler starts the restarter
// with the environment it inherited, so the count comes back.
inline constexpr char kRestartStateVariable[] = "KIVO_RESTART_STATE";
// The restarter's progress file, in the install folder.
inline constexpr char kRestartLogName[] = "restart_log.txt";
inline constexpr wchar_t kRestartLogNameW[] = L"restart_log.txt";

}  // namespace kivo
