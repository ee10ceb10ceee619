#include "uninstaller/relocation/copy_file.h"

#include <algorithm>
#include <utility>

#include "support/fs/delete_on_close.h"
#include "support/fs/final_path.h"
#include "support/fs/whole_file.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "uninstaller/relocation/copy_path.h"

namespace kivo {
namespace {

// The pause before the second try of a hold, doubled after each try up to
// the longest; with kHoldTries they add up to kHoldRetryMs.
constexpr DWORD kFirstHoldPauseMs = 10;
constexpr DWORD kLongestHoldPauseMs = 400;

constexpr unsigned HoldPausesMs() {
  unsigned total = 0;
  for (unsigned pause = kFirstHoldPauseMs, attempt = 1; attempt < kHoldTries; ++attempt) {
    total += pause;
    pause = std::min<unsigned>(2 * pause, kLongestHoldPauseMs);
  }
  return total;
}
static_assert(HoldPausesMs() == kHoldRetryMs, "the bound the header states");

// The file written, opened again by its name to be removed when it could
// not be held: only when it is still that file.
void RemoveWrittenFile(const MadeCopy& made, const FileIdentity& written) {
  const ktl::unique_hfile file = OpenNameItself(made.path, DELETE | FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  FileIdentity identity;
  if (file && IdentifyFile(file.get(), &identity) && identity.SameFile(written)) MarkForDeletion(file.get());
}

}  // namespace

CopyCheck HoldCopy(const std::string& copy_path, const FileIdentity& written, const std::string& program,
                   ktl::unique_hfile* held) {
  const std::wstring path = Utf8ToUtf16(copy_path);
  DWORD pause = kFirstHoldPauseMs;
  for (unsigned attempt = 1;; ++attempt) {
    held->reset(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (*held) break;
    const DWORD error = ::GetLastError();
    // Another program (a scanner, as a rule) holds the new file for a moment.
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == kHoldTries) {
      return CopyCheck::kUnreadable;
    }
    ::Sleep(pause);
    pause = std::min(2 * pause, kLongestHoldPauseMs);
  }
  FileIdentity identity;
  if (!IdentifyFile(held->get(), &identity)) return CopyCheck::kUnreadable;
  if (!identity.SameFile(written) || identity.names != 1) return CopyCheck::kOtherFile;
  std::string bytes;
  if (!ReadWholeFile(held->get(), kMaxProgramFileSize, &bytes)) return CopyCheck::kUnreadable;
  return bytes == program ? CopyCheck::kSameBytes : CopyCheck::kOtherBytes;
}

bool WriteCopy(const std::string& program, MadeCopy* made, FileIdentity* written) {
  made->path = CopyPathIn(made->folder);
  const std::string path = Utf16ToUtf8(made->path);
  made->file.reset(::CreateFileW(made->path.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!made->file || !WriteWholeFile(made->file.get(), program) || !IdentifyFile(made->file.get(), written)) {
    LogPrintf("Temporary copy not started, the program could not be copied to [%s]: __syserror__", path.c_str());
    return false;
  }
  if (written->names != 1) {
    LogPrintf("Temporary copy not started, [%s] has another name.", path.c_str());
    return false;
  }
  const std::wstring meant = made->folder_final.empty() ? std::wstring() : CopyPathIn(made->folder_final);
  std::wstring final_path;
  if (!IsWhatWasMade(made->file.get(), meant, "the copy", made->path, &final_path)) return false;
  made->file.reset();
  return true;
}

// Between the writer's end and this hold the name may have been given to
// another file; only the file written, once held, is the copy (and is
// removed again if anything fails).
bool HoldWrittenCopy(const std::string& program, const FileIdentity& written, MadeCopy* made) {
  const std::string path = Utf16ToUtf8(made->path);
  ktl::unique_hfile held;
  const CopyCheck check = HoldCopy(path, written, program, &held);
  if (check == CopyCheck::kSameBytes || check == CopyCheck::kOtherBytes) made->file = std::move(held);
  switch (check) {
    case CopyCheck::kSameBytes:
      return true;
    case CopyCheck::kUnreadable:
      LogPrintf("Temporary copy not started, [%s] could not be checked: __syserror__", path.c_str());
      break;
    case CopyCheck::kOtherFile:
      LogPrintf("Temporary copy not started, [%s] is not the file written.", path.c_str());
      break;
    case CopyCheck::kOtherBytes:
      LogPrintf("Temporary copy not started, [%s] does not hold this program.", path.c_str());
      break;
  }
  if (!made->file) {
    const ktl::last_error_keeper keep;
    RemoveWrittenFile(*made, written);
  }
  return false;
}

}  // namespace kivo
