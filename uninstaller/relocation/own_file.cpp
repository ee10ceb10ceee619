#include "uninstaller/relocation/own_file.h"

#include "support/log/log.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {
namespace {

// This instance's own file, once it has left the install folder for the
// copy's folder: no longer than the copy's name, so that it fits wherever
// the copy's path does.
constexpr wchar_t kStarterFileName[] = L"starter.exe";

std::wstring FolderOfPath(const std::wstring& path) {
  const size_t last = path.find_last_of(L'\\');
  return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

// Back where it was, when the uninstall left its folder.
void PutOwnFileBack(OwnFile* own) {
  if (own->moved_to.empty()) return;
  const ktl::last_error_keeper keep;
  if (!::MoveFileExW(own->moved_to.c_str(), own->path.c_str(), 0)) {
    LogPrintf("The uninstaller's own file could not go back to [%s], it is at [%s]: __syserror__",
              Utf16ToUtf8(own->path).c_str(), Utf16ToUtf8(own->moved_to).c_str());
    return;
  }
  own->moved_to.clear();
}

}  // namespace

void MoveOwnFile(const std::wstring& copy_folder, OwnFile* own) {
  const std::wstring moved = copy_folder + L"\\" + kStarterFileName;
  if (::MoveFileExW(own->path.c_str(), moved.c_str(), 0)) {
    own->moved_to = moved;
    return;
  }
  LogPrintf("The uninstaller's own file stays in its folder until the next restart, it could not be moved to [%s]: "
            "__syserror__",
            Utf16ToUtf8(moved).c_str());
}

bool HoldsNothingBut(const std::wstring& folder, const std::wstring& file) {
  const std::wstring prefix = folder + L"\\";
  if (file.size() <= prefix.size() || !SameWindowsPath(file.substr(0, prefix.size()), prefix)) {
    return false;
  }
  const size_t name_end = file.find(L'\\', prefix.size());
  const std::wstring next = file.substr(0, name_end);
  WIN32_FIND_DATAW entry = {};
  const ktl::unique_hfind find(::FindFirstFileW((prefix + L"*").c_str(), &entry));
  if (!find) return false;
  do {
    const std::wstring found = entry.cFileName;
    if (found == L"." || found == L"..") continue;
    if (!SameWindowsPath(prefix + found, next)) return false;
  } while (::FindNextFileW(find.get(), &entry) != FALSE);
  if (name_end == std::wstring::npos) return ::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  return HoldsNothingBut(next, file);
}

void SettleOwnFile(OwnFile* own) {
  const std::wstring folder = FolderOfPath(own->path);
  if (!own->moved_to.empty()) {
    // A folder that still holds the client's files still needs its
    // uninstaller (after a No, say); once gone, or emptied, the file waits
    // for the restart in the copy's folder.
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    if (!::RemoveDirectoryW(folder.c_str())) PutOwnFileBack(own);
    return;
  }
  if (!HoldsNothingBut(folder, own->path)) return;
  // It could not leave, and the uninstall removed all else there.
  ::MoveFileExW(own->path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace kivo
