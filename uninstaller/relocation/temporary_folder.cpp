#include "uninstaller/relocation/temporary_folder.h"

#include "support/fs/final_path.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo {
namespace {

// Opened only to be asked where it is.
ktl::unique_hfile OpenToLookAt(const std::wstring& folder) {
  return ktl::unique_hfile(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::wstring GivenName(const char* temp_dir) { return WithoutTrailingBackslash(Utf8ToUtf16(temp_dir, -1)); }

}  // namespace

bool ResolveTemporaryFolder(const char* temp_dir, TemporaryFolder* folder) {
  const std::wstring given = GivenName(temp_dir);
  const ktl::unique_hfile handle = OpenToLookAt(given);
  if (!handle) {
    LogPrintf("Temporary copy not started, the temporary folder [%s] could not be opened: __syserror__", temp_dir);
    return false;
  }
  folder->path = PlainFinalPathOf(handle.get());
  folder->resolved = !folder->path.empty();
  if (!folder->resolved) {
    LogPrintf("The temporary folder [%s] is used by its name, where it really is could not be told: __syserror__",
              temp_dir);
    folder->path = given;
  }
  return true;
}

std::wstring WhereTemporaryFolderIs(const char* temp_dir) {
  const ktl::unique_hfile handle = OpenToLookAt(GivenName(temp_dir));
  return handle ? PlainFinalPathOf(handle.get()) : std::wstring();
}

}  // namespace kivo
