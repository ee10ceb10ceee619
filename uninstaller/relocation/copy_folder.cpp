#include "uninstaller/relocation/copy_folder.h"

#include <optional>
#include <string>
#include <utility>

#include "support/fs/final_path.h"
#include "support/log/log.h"
#include "support/process/process_user.h"
#include "support/process/system_random.h"
#include "support/text/text.h"
#include "uninstaller/relocation/copy_path.h"

#include <sddl.h>

namespace kivo {
namespace {

// Names already taken are rare (16 hex digits of randomness); so many in a
// row mean something makes every name exist.
constexpr int kFolderNameTries = 16;
// Full control for the user, SYSTEM and the Administrators, inherited by
// what is made inside; protected, so that none of the temporary folder's
// own entries are inherited.
constexpr wchar_t kFolderRightsHead[] = L"D:P(A;OICI;FA;;;";
constexpr wchar_t kFolderRightsTail[] = L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// A security descriptor with the folder's rights for the user this process
// runs as; null when the user cannot be told.
ktl::unique_hlocal_ptr<void> FolderRights() {
  const std::optional<ProcessUser> user = ReadProcessUser();
  if (!user) return nullptr;
  const std::wstring rights = kFolderRightsHead + Utf8ToUtf16(user->sid) + kFolderRightsTail;
  ktl::unique_hlocal_ptr<void> descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1, descriptor.put(),
                                                              nullptr)) {
    return nullptr;
  }
  return descriptor;
}

// Holds the folder just made: DELETE for its removal, and not shared for
// deleting, so that no one can rename or delete it meanwhile.
bool HoldMadeFolder(const TemporaryFolder& temp, MadeCopy* made) {
  ktl::unique_hfile folder = OpenNameItself(made->folder, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!folder) {
    // Without a handle it is left: its name may lead elsewhere by now.
    LogPrintf("Temporary copy not started, its folder [%s] could not be opened: __syserror__",
              Utf16ToUtf8(made->folder).c_str());
    return false;
  }
  // What the handle reaches may be anyone's when it is not what was made:
  // it is then left alone.
  const std::wstring meant = temp.resolved ? made->folder : std::wstring();
  if (!IsWhatWasMade(folder.get(), meant, "its folder", made->folder, &made->folder_final)) return false;
  made->folder_handle = std::move(folder);
  return true;
}

}  // namespace

// CreateDirectoryW fails on a name that exists, whatever it is (a link
// too), and another name is drawn.
bool MakeCopyFolder(const TemporaryFolder& temp, MadeCopy* made) {
  const ktl::unique_hlocal_ptr<void> rights = FolderRights();
  if (!rights) {
    LogPrintf("Temporary copy not started, the rights of its folder could not be made: __syserror__");
    return false;
  }
  const std::string temp_dir = Utf16ToUtf8(temp.path);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), rights.get(), FALSE};
  for (int attempt = 0; attempt < kFolderNameTries; ++attempt) {
    uint64_t random = 0;
    if (!DrawSystemRandom(&random)) {
      LogPrintf("Temporary copy not started, no random folder name could be drawn: __syserror__");
      return false;
    }
    made->folder = CopyFolderPath(temp.path, random);
    if (::CreateDirectoryW(made->folder.c_str(), &attributes)) return HoldMadeFolder(temp, made);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      LogPrintf("Temporary copy not started, its folder could not be made in [%s]: __syserror__", temp_dir.c_str());
      return false;
    }
  }
  LogPrintf("Temporary copy not started, every folder name drawn in [%s] was taken.", temp_dir.c_str());
  return false;
}

}  // namespace kivo
