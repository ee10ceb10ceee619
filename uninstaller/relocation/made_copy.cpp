#include "uninstaller/relocation/made_copy.h"

#include "support/fs/delete_on_close.h"
#include "support/fs/final_path.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "support/text/windows_path.h"

namespace kivo {

void RemoveMade(MadeCopy* made) {
  const ktl::last_error_keeper keep;
  if (made->file) MarkForDeletion(made->file.get());
  made->file.reset();
  if (made->folder_handle) MarkForDeletion(made->folder_handle.get());
}

bool IsWhatWasMade(HANDLE handle, const std::wstring& meant, const char* what, const std::wstring& name,
                   std::wstring* final_path) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(handle, &information)) {
    LogPrintf("Temporary copy not started, %s [%s] could not be looked at: __syserror__", what,
              Utf16ToUtf8(name).c_str());
    return false;
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    LogPrintf("Temporary copy not started, %s [%s] is a link.", what, Utf16ToUtf8(name).c_str());
    return false;
  }
  *final_path = PlainFinalPathOf(handle);
  if (meant.empty() || final_path->empty()) return true;
  if (SameWindowsPath(*final_path, meant)) return true;
  LogPrintf("Temporary copy not started, %s [%s] is not where it was made: [%s]", what, Utf16ToUtf8(name).c_str(),
            Utf16ToUtf8(*final_path).c_str());
  return false;
}

}  // namespace kivo
