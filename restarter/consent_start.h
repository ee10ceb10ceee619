// Starting a program that asks for elevation in its manifest, which
// CreateProcessW refuses (ERROR_ELEVATION_REQUIRED): only the shell shows
// the consent prompt that such a start needs.
#pragma once

#include <string>

namespace kivo {

// ERROR_ELEVATION_REQUIRED, which mingw-w64's <winerror.h> lacks.
inline constexpr unsigned long kErrorElevationRequired = 740;

// Starts the program at the full path `program` through the shell's
// ShellExecuteExW, with `parameters` (null for none) handed on exactly and
// `folder` as its current folder, shown normally.  The default verb, so
// that the shell elevates it because its own manifest asks, as Explorer
// does for a double click.  True when the shell started it; otherwise logs
// why (the user declined the prompt, say) and returns false.
bool StartWithConsent(const std::wstring& program, const wchar_t* parameters, const std::wstring& folder);

}  // namespace kivo
