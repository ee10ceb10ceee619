// A process for tests to find and stop: sleeps for the milliseconds given
// as its first argument (default two minutes), then ends with exit code 7,
// so an exit code of 0 shows that something terminated it.  With the
// argument "deny-access" it first sets a DACL on itself that grants nothing,
// so that no other process can open it.
#include <cstdlib>
#include <cstring>

#include "support/win/win.h"

#include <aclapi.h>

namespace {

constexpr DWORD kDefaultSleepMs = 120000;
constexpr int kNaturalExitCode = 7;
constexpr int kCouldNotDenyExitCode = 8;

bool DenyAllAccess() {
  ACL empty;
  if (!::InitializeAcl(&empty, sizeof(empty), ACL_REVISION)) return false;
  return ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, &empty, nullptr) == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD sleep_ms = kDefaultSleepMs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "deny-access") == 0) {
      if (!DenyAllAccess()) return kCouldNotDenyExitCode;
    } else {
      sleep_ms = static_cast<DWORD>(std::strtoul(argv[i], nullptr, 10));
    }
  }
  ::Sleep(sleep_ms);
  return kNaturalExitCode;
}
