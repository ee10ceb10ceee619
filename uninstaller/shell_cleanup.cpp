#include "uninstaller/shell_cleanup.h"

#include <iterator>
#include <vector>

#include "support/client.h"
#include "support/log.h"
#include "support/text.h"
#include "support/unique_handle.h"
#include "uninstaller/link_free_tree.h"

#include <shellapi.h>

namespace {

// Only a path the system reports as not found counts as gone; any other
// answer (no rights to look, a name the system rejects) may hide a target
// that is still there.
bool IsAbsent(const wchar_t* path) {
  if (::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The shell takes at most MAX_PATH units with the terminator and would
// read an embedded NUL as the end of one entry and the start of another.
bool FitsTheShell(const std::wstring& path) {
  return !path.empty() && path.size() < MAX_PATH && path.find(L'\0') == std::wstring::npos;
}

void ShellDelete(const std::wstring& path) {
  if (!FitsTheShell(path)) return;
  // With the string's own terminator this ends the list of one entry in two
  // NUL units.
  std::wstring list = path;
  list.push_back(L'\0');
  SHFILEOPSTRUCTW operation = {};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = list.c_str();
  operation.pTo = nullptr;
  // No FOF_ALLOWUNDO: the client's files go for good, not to the Recycle Bin.
  operation.fFlags = FOF_NO_UI;
  operation.fAnyOperationsAborted = FALSE;
  operation.hNameMappings = nullptr;
  operation.lpszProgressTitle = nullptr;
  ::SHFileOperationW(&operation);
}

void LogKept(const std::vector<std::wstring>& paths, const char* why) {
  for (const std::wstring& path : paths) {
    LogPrintf("Not deleted, %s: [%s]", why, Utf16ToUtf8(path.c_str(), -1).c_str());
  }
}

}  // namespace

bool ShellDeletePath(const std::string& path) {
  const std::wstring wide = Utf8ToUtf16(path);
  if (!FitsTheShell(wide)) return false;
  // The shell reaches through a link (under Wine it empties the folder a
  // folder link points to), so only the parts without one go to it.
  const kivo::LinkFreeParts parts = kivo::FindLinkFreeParts(wide);
  LogKept(parts.links, "a link, never followed");
  LogKept(parts.unseen, "it could not be looked at for links");
  for (const std::wstring& part : parts.whole) ShellDelete(part);
  // The shell's result does not say whether the target is gone (a missing
  // one fails, a half-deleted folder may not), so the path itself is asked.
  return parts.links.empty() && parts.unseen.empty() && IsAbsent(wide.c_str());
}

std::optional<std::string> SpecialFolderTargetPath(const char* leaf, int folder) {
  ITEMIDLIST* raw_list = nullptr;
  const HRESULT located = ::SHGetSpecialFolderLocation(nullptr, folder, &raw_list);
  const ktl::unique_cotaskmem_ptr<ITEMIDLIST> list(raw_list);
  if (located != S_OK) return std::nullopt;
  wchar_t folder_path[MAX_PATH];
  if (!::SHGetPathFromIDListW(list.get(), folder_path)) return std::nullopt;
  return Utf16ToUtf8(folder_path, -1) + leaf;
}

bool DeleteInSpecialFolder(const char* leaf, int folder) {
  const std::optional<std::string> path = SpecialFolderTargetPath(leaf, folder);
  return path && ShellDeletePath(*path);
}

bool DeleteSpecialFolderTargets(const kivo::SpecialFolderTarget* targets, size_t count) {
  bool all_gone = true;
  for (size_t i = 0; i < count; ++i) {
    if (!DeleteInSpecialFolder(targets[i].leaf, targets[i].csidl)) all_gone = false;
  }
  return all_gone;
}

bool DeleteSpecialFolderTargets() {
  return DeleteSpecialFolderTargets(kivo::kSpecialFolderTargets,
                                    std::size(kivo::kSpecialFolderTargets));
}

bool DeleteClientFiles(const char* application_dir) {
  if (application_dir == nullptr || application_dir[0] == '\0') return true;
  const std::string folder = application_dir;
  // The executable goes first, so that it is gone even when something else
  // in the folder keeps the folder; the folder's answer covers both.
  ShellDeletePath(folder + kivo::kClientExeLeaf);
  return ShellDeletePath(folder);
}
