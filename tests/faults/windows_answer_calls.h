// Between the answer layer's two halves: the answers to the program's calls
// (windows_answer_calls.cpp) and the rules they look up, read once by
// InstallAnswers (windows_answers.cpp).  Paths here are comparable
// (ComparablePath); an empty one matches no rule.
#pragma once

#include <cstdint>
#include <string>

#include "support/win/win.h"

namespace kivo_faults {

// The answer that stands for the import `name`; null for one not answered.
const void* AnswerFor(const char* name);

// A line in the record (KIVO_ANSWERS_RECORD); the last error is kept.
void NoteAnswer(const char* function, const char* rule, const std::wstring& path);

// A name made full as the system makes it; the real final path of a handle
// (empty when the system cannot tell it); a folder's path joined with a name.
std::wstring FullName(const wchar_t* name);
std::wstring HandlePath(HANDLE handle);
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

bool HasTagRules();
bool HasFinalPathRules();
bool HasSharingRules();
bool HasElevationRules();

// The tag answered for what lies at `path`; null when none is.
const uint32_t* TagFor(const std::wstring& path);
bool FinalPathFails(const std::wstring& path);
// Whether an open of `path` fails with a sharing violation: something is
// there, and a rule for it has opens left to fail (one is used up).
bool TakeSharingViolation(const std::wstring& path);
bool NeedsElevation(const std::wstring& program);
// The SID answered as the token's user; null when the truth is.
PSID AnsweredTokenUser();

}  // namespace kivo_faults
