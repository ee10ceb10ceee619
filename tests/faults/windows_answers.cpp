#include "faults/windows_answers.h"

#include <cstring>
#include <string>
#include <vector>

#include "faults/windows_answer_calls.h"
#include "faults/windows_answer_rules.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"

#include <sddl.h>

namespace kivo_faults {
namespace {

constexpr DWORD kLongPathUnits = 32768;
constexpr DWORD kFinalPathFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;

AnswerRules g_rules;
// One count per share-violation rule: how many opens still fail.
std::vector<LONG>* g_sharing_left = nullptr;
PSID g_token_user = nullptr;
wchar_t g_record_path[MAX_PATH] = {};

void AppendRecord(const std::string& line) {
  if (g_record_path[0] == L'\0') return;
  HANDLE file = ::CreateFileW(g_record_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

// False when a rule is not understood; no text is no rules.
bool ReadRules() {
  std::vector<wchar_t> text(kLongPathUnits);
  const DWORD length = ::GetEnvironmentVariableW(L"KIVO_ANSWERS", text.data(), kLongPathUnits);
  if (length >= kLongPathUnits) return false;
  ::GetEnvironmentVariableW(L"KIVO_ANSWERS_RECORD", g_record_path, MAX_PATH);
  std::wstring error;
  if (!ParseAnswerRules(std::wstring(text.data(), length), &g_rules, &error)) {
    AppendRecord("answers not understood: " + Utf16ToUtf8(error) + "\n");
    g_rules = AnswerRules();
    return false;
  }
  return true;
}

const IMAGE_NT_HEADERS32* Headers(const uint8_t* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

void PatchSlot(uint32_t* slot, const void* answer) {
  DWORD old = 0;
  if (!::VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old)) return;
  *slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(answer));
  ::VirtualProtect(slot, sizeof(*slot), old, &old);
}

// Every import of the program that an answer stands for, whichever DLL the
// program takes it from.
void PatchImports(HMODULE program) {
  auto* base = reinterpret_cast<uint8_t*>(program);
  const IMAGE_DATA_DIRECTORY& directory = Headers(base)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk);
    auto* slots = reinterpret_cast<uint32_t*>(base + descriptor->FirstThunk);
    for (int i = 0; names[i].u1.AddressOfData != 0; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
      const char* name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData)->Name;
      const void* answer = AnswerFor(name);
      if (answer != nullptr) PatchSlot(&slots[i], answer);
    }
  }
}

}  // namespace

AnswerSetup InstallAnswers(HMODULE program) {
  if (!ReadRules()) return AnswerSetup::kFailed;
  if (g_rules.empty()) return AnswerSetup::kNoRules;
  // Kept until the process ends, as the answers that count on it.
  g_sharing_left = new std::vector<LONG>();
  for (const CountRule& rule : g_rules.sharing_violations) g_sharing_left->push_back(rule.count);
  if (!g_rules.token_user.empty() && !::ConvertStringSidToSidW(g_rules.token_user.c_str(), &g_token_user)) {
    AppendRecord("answers not understood: token-user=" + Utf16ToUtf8(g_rules.token_user) + "\n");
    return AnswerSetup::kFailed;
  }
  PatchImports(program);
  return AnswerSetup::kInstalled;
}

void NoteAnswer(const char* function, const char* rule, const std::wstring& path) {
  const ktl::last_error_keeper keep;
  AppendRecord(std::string("answer ") + function + " " + rule + " " + Utf16ToUtf8(path) + "\n");
}

std::wstring FullName(const wchar_t* name) {
  if (name == nullptr) return {};
  std::wstring full(kLongPathUnits, L'\0');
  const DWORD length = ::GetFullPathNameW(name, kLongPathUnits, full.data(), nullptr);
  if (length == 0 || length >= kLongPathUnits) return ComparablePath(name);
  full.resize(length);
  return ComparablePath(full);
}

std::wstring HandlePath(HANDLE handle) {
  std::wstring path(kLongPathUnits, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), kLongPathUnits, kFinalPathFlags);
  if (length == 0 || length >= kLongPathUnits) return {};
  path.resize(length);
  return ComparablePath(path);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return {};
  return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

bool HasTagRules() { return !g_rules.tags.empty(); }

const uint32_t* TagFor(const std::wstring& path) {
  if (path.empty()) return nullptr;
  for (const TagRule& rule : g_rules.tags) {
    if (PathMatches(rule.pattern, path)) return &rule.tag;
  }
  return nullptr;
}

bool FinalPathFails(const std::wstring& path) {
  if (path.empty()) return false;
  for (const std::wstring& pattern : g_rules.final_path_fails) {
    if (PathMatches(pattern, path)) return true;
  }
  return false;
}

bool HasFinalPathRules() { return !g_rules.final_path_fails.empty(); }
bool HasSharingRules() { return !g_rules.sharing_violations.empty(); }
bool HasElevationRules() { return !g_rules.elevations.empty(); }

bool TakeSharingViolation(const std::wstring& path) {
  if (path.empty() || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  for (size_t i = 0; i < g_rules.sharing_violations.size(); ++i) {
    if (!PathMatches(g_rules.sharing_violations[i].pattern, path)) continue;
    LONG* left = &(*g_sharing_left)[i];
    for (LONG now = *left; now > 0; now = *left) {
      if (::InterlockedCompareExchange(left, now - 1, now) == now) return true;
    }
  }
  return false;
}

bool NeedsElevation(const std::wstring& program) {
  if (program.empty()) return false;
  for (const std::wstring& pattern : g_rules.elevations) {
    if (PathMatches(pattern, program)) return true;
  }
  return false;
}

PSID AnsweredTokenUser() { return g_token_user; }

}  // namespace kivo_faults
