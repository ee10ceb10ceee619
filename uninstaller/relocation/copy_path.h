// Where the temporary copies lie, and how a path is known to be one of
// them: <temporary folder>\kivoUninstall-<16 hex digits>\kivoUninstall.exe,
// the digits drawn from the system's random source for each relocation.
#pragma once

#include <cstdint>
#include <string>

#include "uninstaller/relocation/copy_name.h"

namespace kivo {

inline constexpr char kCopyFileName[] = "kivoUninstall.exe";

// The folder of a copy named by `random`, below `temp_dir` (with or without
// its trailing backslash; one backslash between them).
std::wstring CopyFolderPath(const std::wstring& temp_dir, uint64_t random);
std::string CopyFolderPath(const std::string& temp_dir, uint64_t random);

// The copy's file in `folder`.
std::wstring CopyPathIn(const std::wstring& folder);

// Whether `path` names a copy below `temp_dir`, compared as Windows
// compares paths: the copy's file in a folder of the copies' form.
bool IsTemporaryCopy(const std::string& path, const std::string& temp_dir);

}  // namespace kivo
