#include "faults/windows_answer_rules.h"

#include <cwchar>
#include <cwctype>

namespace kivo_faults {
namespace {

constexpr wchar_t kTag[] = L"tag:";
constexpr wchar_t kFinalPathFails[] = L"finalpath-fails:";
constexpr wchar_t kShareViolation[] = L"share-violation:";
constexpr wchar_t kElevation[] = L"elevation:";
constexpr wchar_t kTokenUser[] = L"token-user=";

bool StartsWith(const std::wstring& text, const wchar_t* start) { return text.rfind(start, 0) == 0; }

std::wstring After(const std::wstring& text, const wchar_t* start) { return text.substr(std::wcslen(start)); }

// "<pattern>=<number>": the pattern is what precedes the last "=".
bool SplitValue(const std::wstring& body, int base, std::wstring* pattern, unsigned long* value) {
  const size_t equals = body.rfind(L'=');
  if (equals == std::wstring::npos || equals == 0 || equals + 1 == body.size()) return false;
  const std::wstring number = body.substr(equals + 1);
  wchar_t* end = nullptr;
  *value = std::wcstoul(number.c_str(), &end, base);
  if (end == nullptr || *end != L'\0') return false;
  *pattern = ComparablePath(body.substr(0, equals));
  return true;
}

bool ParseRule(const std::wstring& rule, AnswerRules* rules) {
  std::wstring pattern;
  unsigned long value = 0;
  if (StartsWith(rule, kTag)) {
    if (!SplitValue(After(rule, kTag), 16, &pattern, &value)) return false;
    rules->tags.push_back({pattern, static_cast<uint32_t>(value)});
  } else if (StartsWith(rule, kShareViolation)) {
    if (!SplitValue(After(rule, kShareViolation), 10, &pattern, &value)) return false;
    rules->sharing_violations.push_back({pattern, static_cast<long>(value)});
  } else if (StartsWith(rule, kFinalPathFails)) {
    rules->final_path_fails.push_back(ComparablePath(After(rule, kFinalPathFails)));
  } else if (StartsWith(rule, kElevation)) {
    rules->elevations.push_back(ComparablePath(After(rule, kElevation)));
  } else if (StartsWith(rule, kTokenUser)) {
    rules->token_user = After(rule, kTokenUser);
  } else {
    return false;
  }
  return true;
}

bool SameLetter(wchar_t a, wchar_t b) { return a == b || std::towlower(a) == std::towlower(b); }

}  // namespace

bool ParseAnswerRules(const std::wstring& text, AnswerRules* rules, std::wstring* error) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring rule = text.substr(start, end - start);
    if (!rule.empty() && !ParseRule(rule, rules)) {
      *error = rule;
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::wstring ComparablePath(const std::wstring& path) {
  std::wstring out = path;
  if (StartsWith(out, L"\\\\?\\UNC\\")) {
    out = L"\\" + out.substr(7);
  } else if (StartsWith(out, L"\\\\?\\") || StartsWith(out, L"\\??\\")) {
    out = out.substr(4);
  }
  while (out.size() > 1 && out.back() == L'\\' && !(out.size() == 3 && out[1] == L':')) out.pop_back();
  return out;
}

// Backtracking on the last "*" only: each "*" matches as little as it can.
bool PathMatches(const std::wstring& pattern, const std::wstring& path) {
  size_t p = 0, s = 0;
  size_t star = std::wstring::npos, resume = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = s;
    } else if (p < pattern.size() && SameLetter(pattern[p], path[s])) {
      ++p;
      ++s;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace kivo_faults
