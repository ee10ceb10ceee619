#include "uninstaller/removal/shell_cleanup.h"

#include <iterator>

#include "support/client/client.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"

namespace {

// The shell's folders give paths within MAX_PATH units; an embedded NUL
// would make the path another's.
bool FitsMaxPath(const std::wstring& path) {
  return !path.empty() && path.size() < MAX_PATH && path.find(L'\0') == std::wstring::npos;
}

bool DeleteInSpecialFolder(const kivo::SpecialFolderTarget& target, kivo::RemovalSink* sink) {
  const std::optional<std::string> path = SpecialFolderTargetPath(target.leaf, target.csidl);
  if (!path) {
    sink->SpecialFolderNotLocated(target.leaf, target.csidl);
    return false;
  }
  sink->BeforePathRemoval(*path);
  const kivo::TreeRemoval removal = kivo::RemovePath(*path);
  sink->AfterPathRemoval(*path, removal);
  return removal.gone;
}

}  // namespace

namespace kivo {

TreeRemoval RemovePath(const std::string& path) {
  const std::wstring wide = Utf8ToUtf16(path);
  if (!FitsMaxPath(wide)) return TreeRemoval();
  TreeRemoval removal = RemoveTree(wide);
  for (const std::wstring& link : removal.links) {
    LogPrintf("Not deleted, a link, never followed: [%s]", Utf16ToUtf8(link.c_str(), -1).c_str());
  }
  return removal;
}

}  // namespace kivo

bool ShellDeletePath(const std::string& path) { return kivo::RemovePath(path).gone; }

std::optional<std::string> SpecialFolderTargetPath(const char* leaf, int folder) {
  ktl::unique_cotaskmem_ptr<ITEMIDLIST> list;
  const HRESULT located = ::SHGetSpecialFolderLocation(nullptr, folder, list.put());
  if (located != S_OK) return std::nullopt;
  wchar_t folder_path[MAX_PATH];
  if (!::SHGetPathFromIDListW(list.get(), folder_path)) return std::nullopt;
  // An empty answer names no folder; joined with the leaf it would name the
  // drive's root.
  if (folder_path[0] == L'\0') return std::nullopt;
  return Utf16ToUtf8(folder_path, -1) + leaf;
}

bool DeleteInSpecialFolder(const char* leaf, int folder) {
  kivo::NoRecords none;
  return DeleteInSpecialFolder(kivo::SpecialFolderTarget{leaf, folder}, &none);
}

bool DeleteSpecialFolderTargets(const kivo::SpecialFolderTarget* targets, size_t count, kivo::RemovalSink* sink) {
  bool all_gone = true;
  for (size_t i = 0; i < count; ++i) {
    if (!DeleteInSpecialFolder(targets[i], sink)) all_gone = false;
  }
  return all_gone;
}

bool DeleteSpecialFolderTargets(const kivo::SpecialFolderTarget* targets, size_t count) {
  kivo::NoRecords none;
  return DeleteSpecialFolderTargets(targets, count, &none);
}

bool DeleteSpecialFolderTargets() {
  return DeleteSpecialFolderTargets(kivo::kSpecialFolderTargets, std::size(kivo::kSpecialFolderTargets));
}

bool DeleteClientFiles(const char* application_dir, kivo::RemovalSink* sink) {
  if (application_dir == nullptr || application_dir[0] == '\0') {
    sink->ClientFilesNotLocated("no application folder");
    return true;
  }
  const std::string folder = application_dir;
  const std::string executable = folder + kivo::kClientExeLeaf;
  // Both are looked at before either goes; the executable goes first, so
  // that it is gone even when something else in the folder keeps the
  // folder, and the folder's answer covers both.
  sink->BeforePathRemoval(executable);
  sink->BeforePathRemoval(folder);
  const kivo::TreeRemoval executable_removal = kivo::RemovePath(executable);
  const kivo::TreeRemoval folder_removal = kivo::RemovePath(folder);
  sink->AfterPathRemoval(executable, executable_removal);
  sink->AfterPathRemoval(folder, folder_removal);
  return folder_removal.gone;
}

bool DeleteClientFiles(const char* application_dir) {
  kivo::NoRecords none;
  return DeleteClientFiles(application_dir, &none);
}
