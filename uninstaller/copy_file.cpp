#include "uninstaller/copy_file.h"

#include <algorithm>

#include "support/text/text.h"

namespace kivo {
namespace {

// Far above the program's size (about 1 MB): a bigger file is not ours,
// and is not read into memory.
constexpr LONGLONG kMaxProgramFileSize = 64LL * 1024 * 1024;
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

}  // namespace

void MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition));
}

bool ReadWholeFile(HANDLE file, std::string* bytes) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file, &size)) return false;
  if (size.QuadPart > kMaxProgramFileSize) {
    ::SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(bytes->size() - done);
    if (!::ReadFile(file, &(*bytes)[done], wanted, &read, nullptr)) return false;
    if (read == 0) break;
    done += read;
  }
  bytes->resize(done);
  return true;
}

bool WriteWholeFile(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(bytes.size() - done);
    if (!::WriteFile(file, bytes.data() + done, wanted, &written, nullptr)) return false;
    done += written;
  }
  return true;
}

bool IdentifyFile(HANDLE file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!::GetFileInformationByHandle(file, &information)) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index_high = information.nFileIndexHigh;
  identity->index_low = information.nFileIndexLow;
  identity->names = information.nNumberOfLinks;
  return true;
}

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
  if (!ReadWholeFile(held->get(), &bytes)) return CopyCheck::kUnreadable;
  return bytes == program ? CopyCheck::kSameBytes : CopyCheck::kOtherBytes;
}

}  // namespace kivo
