#include "uninstaller/relocation/outcome_channel.h"

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <limits>

#include "support/win/grow_to_fit.h"

namespace kivo {
namespace {

// The report: a tag, so that nothing but a report reads as one, and the code.
constexpr uint32_t kReportTag = 0x4F56494B;  // "KIVO"
struct Report {
  uint32_t tag;
  int32_t code;
};
// Between the handle's value and the starter's file; no Windows path holds it.
constexpr wchar_t kFieldSeparator = L'|';
constexpr int kDecimal = 10;

struct CopyEnd {
  ktl::unique_hfile pipe;
  std::wstring starter_file;
  bool reported = false;
};

CopyEnd& TheCopyEnd() {
  static CopyEnd end;
  return end;
}

// A handle's value in decimal, and back; nothing for text that is not a
// plain decimal number of a handle's size.
std::wstring Decimal(uintptr_t value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % kDecimal));
    value /= kDecimal;
  } while (value != 0);
  return digits;
}

std::optional<uintptr_t> ParseDecimal(const std::wstring& text) {
  if (text.empty() || text.size() > std::numeric_limits<uintptr_t>::digits10) return std::nullopt;
  uintptr_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * kDecimal + static_cast<uintptr_t>(c - L'0');
  }
  return value;
}

// Whether the environment entry `entry` sets the variable `prefix` names
// ("NAME="), whose name is ASCII, in any letter case.
bool SetsVariable(const wchar_t* entry, const std::wstring& prefix) {
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (entry[i] == L'\0' || std::towupper(entry[i]) != std::towupper(prefix[i])) return false;
  }
  return true;
}

std::wstring VariableValue(const wchar_t* name) {
  std::wstring value;
  ktl::GrowToFit(&value, [&](wchar_t* buffer, DWORD units) { return ::GetEnvironmentVariableW(name, buffer, units); },
                 0);
  return value;
}

}  // namespace

bool OutcomeChannel::Open() {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  if (!::CreatePipe(own_end_.put(), copy_end_.put(), &inheritable, 0)) return false;
  return ::SetHandleInformation(own_end_.get(), HANDLE_FLAG_INHERIT, 0) != FALSE;
}

std::vector<wchar_t> OutcomeChannel::EnvironmentForCopy(const std::wstring& starter_file) const {
  std::vector<wchar_t> block;
  const std::wstring prefix = std::wstring(kOutcomeChannelVariable) + L"=";
  std::wstring own = prefix + Decimal(reinterpret_cast<uintptr_t>(copy_end_.get()));
  if (!starter_file.empty()) own += kFieldSeparator + starter_file;
  block.insert(block.end(), own.begin(), own.end());
  block.push_back(L'\0');
  const ktl::unique_environment_strings strings(::GetEnvironmentStringsW());
  for (const wchar_t* entry = strings.get(); entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // A variable of that name that this process was given is not handed on.
    if (SetsVariable(entry, prefix)) continue;
    block.insert(block.end(), entry, entry + std::wcslen(entry) + 1);
  }
  block.push_back(L'\0');
  return block;
}

std::optional<int> OutcomeChannel::Report() const {
  DWORD available = 0;
  if (::PeekNamedPipe(own_end_.get(), nullptr, 0, nullptr, &available, nullptr) == FALSE ||
      available < sizeof(kivo::Report)) {
    return std::nullopt;
  }
  kivo::Report report = {};
  DWORD read = 0;
  if (::ReadFile(own_end_.get(), &report, sizeof(report), &read, nullptr) == FALSE || read != sizeof(report) ||
      report.tag != kReportTag) {
    return std::nullopt;
  }
  return report.code;
}

void TakeOutcomeChannel() {
  const std::wstring value = VariableValue(kOutcomeChannelVariable);
  if (value.empty()) return;
  ::SetEnvironmentVariableW(kOutcomeChannelVariable, nullptr);
  const size_t separator = value.find(kFieldSeparator);
  const std::optional<uintptr_t> number = ParseDecimal(value.substr(0, separator));
  if (!number) return;
  auto* const handle = reinterpret_cast<HANDLE>(*number);  // NOLINT(performance-no-int-to-ptr): a handle's value
  // Only an inherited pipe is written to; a value that names anything else
  // (a file, the standard output) came from someone else, and is left alone.
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return;
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  CopyEnd& copy_end = TheCopyEnd();
  copy_end.pipe.reset(handle);
  if (separator != std::wstring::npos) copy_end.starter_file = value.substr(separator + 1);
}

bool StarterWaits() { return static_cast<bool>(TheCopyEnd().pipe); }

const std::wstring& StarterFileLeftInPlace() { return TheCopyEnd().starter_file; }

void ReportOutcome(int exit_code) noexcept {
  CopyEnd& copy_end = TheCopyEnd();
  if (!copy_end.pipe || copy_end.reported) return;
  copy_end.reported = true;
  const Report report = {kReportTag, exit_code};
  DWORD written = 0;
  ::WriteFile(copy_end.pipe.get(), &report, sizeof(report), &written, nullptr);
}

}  // namespace kivo
