#include "restarter/consent_start.h"

#include "support/log/log.h"
#include "support/text/text.h"
#include "support/win/win.h"

#include <shellapi.h>

namespace kivo {

bool StartWithConsent(const std::wstring& program, const wchar_t* parameters, const std::wstring& folder) {
  // Ready before the call, so that nothing runs between its failure and the
  // log line that shows its cause.
  const std::string program_text = Utf16ToUtf8(program);
  LogPrintf("The client asks for elevation, the shell starts it with the consent prompt: [%s]",
            program_text.c_str());
  SHELLEXECUTEINFOW start = {};
  start.cbSize = sizeof(start);
  // The restarter ends right after the call, so the shell finishes its work
  // before it returns.  No SEE_MASK_FLAG_NO_UI: the prompt is the point.
  start.fMask = SEE_MASK_NOASYNC;
  // The default verb: the shell elevates because the program's own manifest
  // asks, the check that refused CreateProcessW.  "runas" would elevate
  // whatever file lies at the path by the time the shell opens it.
  start.lpVerb = nullptr;
  start.lpFile = program.c_str();
  start.lpParameters = parameters;
  start.lpDirectory = folder.c_str();
  start.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&start)) return true;
  LogPrintf("The client was not started from [%s] through the shell: __syserror__", program_text.c_str());
  return false;
}

}  // namespace kivo
