#include "uninstaller/relocation/relocation.h"

#include <utility>

#include "support/fs/whole_file.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "support/win/scope_exit.h"
#include "support/win/win.h"
#include "uninstaller/relocation/copy_file.h"
#include "uninstaller/relocation/copy_folder.h"
#include "uninstaller/relocation/copy_path.h"
#include "uninstaller/relocation/made_copy.h"
#include "uninstaller/relocation/temporary_folder.h"
#include "uninstaller/verified_start/suspended_start.h"

namespace kivo {
namespace {

bool ReadProgram(const std::string& own_path, std::string* program) {
  const std::wstring path = Utf8ToUtf16(own_path);
  const ktl::unique_hfile own(::CreateFileW(path.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!own || !ReadWholeFile(own.get(), kMaxProgramFileSize, program)) {
    LogPrintf("Temporary copy not started, the program [%s] could not be read: __syserror__", own_path.c_str());
    return false;
  }
  return true;
}

// The start takes a program path shorter than MAX_PATH; the length does not
// depend on the digits drawn.
bool FitsTheStart(const TemporaryFolder& temp) {
  const std::wstring longest = CopyPathIn(CopyFolderPath(temp.path, 0));
  if (longest.size() < MAX_PATH) return true;
  LogPrintf("Temporary copy not started, its path would be too long to start: [%s]", Utf16ToUtf8(longest).c_str());
  return false;
}

// With -wait the copy inherits the channel's end alone, and finds it, and
// this instance's own file, in its environment.
CopyLaunch LaunchFor(const MadeCopy& made, const CopyStart& start, const TemporaryFolder& temp,
                     const StartedCopy& copy) {
  CopyLaunch launch;
  launch.path = made.path;
  launch.command_line = L"\"" + made.path + L"\"";
  if (!start.arguments.empty()) launch.command_line += L" " + start.arguments;
  launch.directory = temp.path + (temp.path.back() == L'\\' ? L"" : L"\\");
  if (copy.channel) {
    launch.inherited = copy.channel->copy_end();
    launch.environment = copy.channel->EnvironmentForCopy(copy.own_file.path);
  }
  return launch;
}

// None can go while the copy runs; the copy, too, asks for its own file at
// its end.  A standard user may not make these requests.
void DeleteAtRestart(const MadeCopy& made, const OwnFile& own_file) {
  if (!own_file.moved_to.empty()) ::MoveFileExW(own_file.moved_to.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(made.path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(made.folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

bool ShouldRelocate(const std::string& own_path, const std::string& install_dir, const std::string& temp_dir) {
  if (install_dir.empty()) return false;
  if (own_path.find(install_dir) == std::string::npos) return false;
  return !IsTemporaryCopy(own_path, temp_dir);
}

bool MustRelocate(const std::string& own_path, const std::string& install_dir, const char* temp_dir) {
  if (!ShouldRelocate(own_path, install_dir, temp_dir)) return false;
  const std::wstring resolved = WhereTemporaryFolderIs(temp_dir);
  return resolved.empty() || !IsTemporaryCopy(own_path, Utf16ToUtf8(resolved));
}

StartedCopy StartTemporaryCopy(const std::string& own_path, const char* temp_dir, const CopyStart& start) {
  StartedCopy copy;
  std::string program;
  TemporaryFolder temp;
  if (!ReadProgram(own_path, &program) || !ResolveTemporaryFolder(temp_dir, &temp) || !FitsTheStart(temp)) {
    return copy;
  }
  MadeCopy made;
  // Unless the copy runs, what was made goes again.
  ktl::scope_exit remove_made([&made] { RemoveMade(&made); });
  FileIdentity written;
  if (!MakeCopyFolder(temp, &made) || !WriteCopy(program, &made, &written) ||
      !HoldWrittenCopy(program, written, &made)) {
    return copy;
  }
  copy.own_file.path = Utf8ToUtf16(own_path);
  if (start.wait) {
    copy.channel = std::make_unique<OutcomeChannel>();
    if (!copy.channel->Open()) {
      LogPrintf("Temporary copy not started, no channel for its outcome could be made: __syserror__");
      return StartedCopy();
    }
  }
  CopyProcess process = StartCopyProcess(LaunchFor(made, start, temp, copy), program);
  if (!process.process) return StartedCopy();
  copy.process = std::move(process.process);
  copy.job = std::move(process.job);
  remove_made.release();
  if (copy.channel) {
    copy.channel->Started();
    MoveOwnFile(made.folder, &copy.own_file);
  }
  DeleteAtRestart(made, copy.own_file);
  return copy;
}

}  // namespace kivo
