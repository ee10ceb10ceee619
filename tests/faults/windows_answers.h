// The Windows answer layer of fault_injector.dll: for names and handles a
// test chooses, the program's imported calls reach the system first and
// then answer as Windows answers where Wine cannot (a reparse point with a
// tag, a final path the system cannot tell, a file another program holds
// for a moment, a start that needs elevation, the system account's token).
// Every other call, and every other name, gets the system's own answer.
//
// Configured by the environment of the program:
//   KIVO_ANSWERS         the rules (faults/windows_answer_rules.h)
//   KIVO_ANSWERS_RECORD  optional: a file that gets one UTF-8 line per
//                        answer given, "answer <function> <rule> <path>"
//
// The calls answered, each where the program imports it:
//   a tag: GetFileAttributesW, GetFileAttributesExW, FindFirstFileW,
//     FindFirstFileExW, FindNextFileW (the attribute, dwReserved0 the tag),
//     GetFileInformationByHandle, GetFileInformationByHandleEx
//     (FileBasicInfo, FileAttributeTagInfo, and in the listings
//     FileIdBothDirectoryInfo and FileFullDirectoryInfo and their restart
//     forms, the record's attribute and its EaSize the tag).  A handle is
//     matched by its real final path, a listing's entry by that of its
//     folder joined with the entry's name, a name made full as the system
//     makes it.
//   a final path: GetFinalPathNameByHandleW, matched by the real final path.
//   a sharing violation: CreateFileW, and NtCreateFile (a name relative to
//     a folder's handle is joined to that folder's real final path); only
//     opens of a name where something exists count.
//   an elevation: CreateProcessW, by the program its application name or
//     command line names; the program is not started.
//   the token's user: GetTokenInformation with TokenUser, for any token.
#pragma once

#include "support/win/win.h"

namespace kivo_faults {

enum class AnswerSetup {
  kNoRules,    // KIVO_ANSWERS is not set, or empty
  kInstalled,  // the import table points at the answers
  kFailed,     // a rule is not understood (it goes to the record), or a SID not known
};

// Reads KIVO_ANSWERS and points the program's import table at the answers.
// Done before the fault counter hooks the same table, so that a counted
// call goes on to the answer, and the answer to the system.
AnswerSetup InstallAnswers(HMODULE program);

}  // namespace kivo_faults
