#include "uninstaller/removal/removal_report.h"

#include <algorithm>

#include "support/log/log.h"

namespace kivo {
namespace {

long Count(const RemovalRecords& records, RemovalOutcome outcome) {
  return static_cast<long>(std::count_if(records.begin(), records.end(),
                                         [outcome](const TargetRecord& r) { return r.outcome == outcome; }));
}

}  // namespace

std::string RemovalReportLine(const TargetRecord& record) {
  switch (record.outcome) {
    case RemovalOutcome::kRemoved:
      return "Removed: " + record.name;
    case RemovalOutcome::kAbsent:
      return "Absent: " + record.name;
    case RemovalOutcome::kLeft:
      break;
  }
  return "Left: " + record.name + " (" + record.reason + ")";
}

std::string RemovalSummaryLine(const RemovalRecords& records, const char* result_text, bool shown) {
  return "Removal: " + std::to_string(Count(records, RemovalOutcome::kRemoved)) + " removed, " +
         std::to_string(Count(records, RemovalOutcome::kAbsent)) + " absent, " +
         std::to_string(Count(records, RemovalOutcome::kLeft)) + " left; result " +
         (shown ? "shown" : "not shown (-no_confirm)") + ": " + result_text;
}

// Written after the result is shown, when only the survey page and the own
// file are left to do: the report never stops the run.
void LogRemovalReport(const RemovalRecords& records, const char* result_text, bool shown) noexcept {
  try {
    for (const TargetRecord& record : records) LogFilePrintf("%s", RemovalReportLine(record).c_str());
    LogFilePrintf("%s", RemovalSummaryLine(records, result_text, shown).c_str());
  } catch (...) {
    LogFilePrintf("Removal report cut short: no memory for its lines.");
  }
}

}  // namespace kivo
