#include "support/fs/whole_file.h"

namespace kivo {

bool ReadWholeFile(HANDLE file, LONGLONG max_size, std::string* bytes) {
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file, &size)) return false;
  if (size.QuadPart > max_size) {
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

}  // namespace kivo
