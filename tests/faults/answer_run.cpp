#include "faults/answer_run.h"

#include "common/files.h"
#include "common/log_capture.h"
#include "common/paths.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo_test {
namespace {

constexpr DWORD kPathUnits = MAX_PATH * 2;

}  // namespace

std::wstring InjectorPath() { return BuildDir() + L"\\faults\\fault_injector.dll"; }

std::wstring FinalPathOf(const std::wstring& path) {
  const ktl::unique_hfile file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  wchar_t final_path[kPathUnits] = {};
  const DWORD length = file ? ::GetFinalPathNameByHandleW(file.get(), final_path, kPathUnits, 0) : 0;
  std::wstring out(final_path, length < kPathUnits ? length : 0);
  if (out.rfind(L"\\\\?\\", 0) == 0) out = out.substr(4);
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

AnswerRecord::AnswerRecord() : path_(TempFolder() + ScratchName(L"answers") + L".txt") {}

AnswerRecord::~AnswerRecord() { ::DeleteFileW(path_.c_str()); }

std::vector<std::pair<std::wstring, std::wstring>> AnswerRecord::Environment(const std::wstring& rules) const {
  return {{L"KIVO_ANSWERS", rules}, {L"KIVO_ANSWERS_RECORD", path_}};
}

std::string AnswerRecord::Text() const { return ReadFileBytes(path_); }

void AnswerRecord::Clear() const { ::DeleteFileW(path_.c_str()); }

size_t AnswerRecord::Count(const std::string& rule) const {
  size_t count = 0;
  for (const std::string& line : SplitLines(Text())) {
    if (line.find(" " + rule + " ") != std::string::npos) ++count;
  }
  return count;
}

}  // namespace kivo_test
