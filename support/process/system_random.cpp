#include "support/process/system_random.h"

#include "support/win/proc_address.h"
#include "support/win/win.h"

#include <ntsecapi.h>

namespace kivo {

bool DrawSystemRandom(uint64_t* random) {
  const HMODULE advapi32 = ::GetModuleHandleW(L"advapi32.dll");
  const auto generate = KTL_GET_PROC_ADDRESS(advapi32, SystemFunction036);
  return generate != nullptr && generate(random, sizeof(*random)) != FALSE;
}

}  // namespace kivo
