// The rules of the Windows answer layer (windows_answers.h), as a test
// writes them in KIVO_ANSWERS: rules separated by ";", each one of
//   tag:<pattern>=<tag>             the reparse attribute, with that tag
//                                   (hex, "0x" optional), for what exists there
//   finalpath-fails:<pattern>       GetFinalPathNameByHandleW fails with
//                                   ERROR_INVALID_FUNCTION (1)
//   share-violation:<pattern>=<n>   the first n opens of a file that exists
//                                   there fail with ERROR_SHARING_VIOLATION (32)
//   elevation:<pattern>             a start of that program fails with
//                                   ERROR_ELEVATION_REQUIRED (740)
//   token-user=<SID>                the token's user is that SID (S-1-5-18)
// A pattern is a full Windows path in which "*" stands for any run of
// characters, backslashes too: "C:\Temp" is that folder alone, "C:\Temp\*"
// everything below it, "*\kivo.exe" any file of that name.  Paths are
// compared without regard to case, and without their "\\?\" or "\??\"
// prefix and trailing backslashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo_faults {

struct TagRule {
  std::wstring pattern;
  uint32_t tag;
};

struct CountRule {
  std::wstring pattern;
  long count;
};

struct AnswerRules {
  std::vector<TagRule> tags;
  std::vector<std::wstring> final_path_fails;
  std::vector<CountRule> sharing_violations;
  std::vector<std::wstring> elevations;
  std::wstring token_user;  // empty: answered truthfully

  bool empty() const {
    return tags.empty() && final_path_fails.empty() && sharing_violations.empty() && elevations.empty() &&
           token_user.empty();
  }
};

// The rules of `text`; false, with the rule that is not understood in
// `error`, when one is malformed.
bool ParseAnswerRules(const std::wstring& text, AnswerRules* rules, std::wstring* error);

// `path` as the rules compare it: without a "\\?\", "\\?\UNC\" (given back
// as "\\") or "\??\" prefix, and without trailing backslashes (a drive's
// root keeps its own).
std::wstring ComparablePath(const std::wstring& path);

// Whether the comparable `path` matches `pattern`.
bool PathMatches(const std::wstring& pattern, const std::wstring& path);

}  // namespace kivo_faults
