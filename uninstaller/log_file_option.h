// Acts on the -log=<path> option (log_option.h) at the start of a run: the
// diagnostic log goes to that file as well, from the process's first line
// on.  The path must be a full one ("C:\..." or "\\server\..."): the two
// instances of a relocated run work in different folders, and the install
// folder, where a relative path would usually point, is removed.  A path
// that is missing, relative or cannot be opened gives one log line on
// standard output, and the run goes on without the file.  Without the
// option nothing changes.
#pragma once

#include <string>

namespace kivo {

// `arguments`: the UTF-16 argument string (WideArgumentString), so that the
// file named is the one the user named, also with characters that the
// system code page lacks.
void StartLogFile(const std::wstring& arguments);

}  // namespace kivo
