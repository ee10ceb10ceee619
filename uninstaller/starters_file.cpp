#include "uninstaller/starters_file.h"

#include <string>

#include "support/log/log.h"
#include "support/text/text.h"
#include "support/win/win.h"
#include "uninstaller/relocation/outcome_channel.h"
#include "uninstaller/relocation/own_file.h"

namespace kivo {

bool StartersFileIsThere() {
  const std::wstring& starter_file = StarterFileLeftInPlace();
  return !starter_file.empty() && ::GetFileAttributesW(starter_file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A copy whose starter could not move its own file out of the install
// folder finds that file there after the removals.  It waits for the
// restart like the copy's own file, so it counts as removed, as does what
// holds nothing else: each target left is one of the folders on its way.
bool OnlyTheStartersFileIsLeft(const RemovalRecords& records) {
  const std::string starter_file = Utf16ToUtf8(StarterFileLeftInPlace().c_str(), -1);
  if (starter_file.empty()) return false;
  bool left_any = false;
  for (const TargetRecord& record : records) {
    if (record.outcome != RemovalOutcome::kLeft) continue;
    if (!HoldsNothingBut(Utf8ToUtf16(record.name), StarterFileLeftInPlace())) return false;
    left_any = true;
  }
  if (left_any) {
    LogPrintf("Left for the deletion at the next restart: [%s], the uninstaller's own file", starter_file.c_str());
  }
  return left_any;
}

}  // namespace kivo
