// What became of each target of the removal, for the log file: one line per
// target and a closing line with the counts and the result.  Standard
// output never gets these lines; without a log file nothing is written.
#pragma once

#include <string>
#include <vector>

namespace kivo {

enum class RemovalOutcome {
  kRemoved,  // there before, gone after
  kAbsent,   // not there before, nor after
  kLeft,     // still there afterwards, or its place could not be told
};

struct TargetRecord {
  std::string name;  // a registry entry ("HKCU\...") or a path, UTF-8
  RemovalOutcome outcome;
  std::string reason;  // why it was left; empty otherwise
};

using RemovalRecords = std::vector<TargetRecord>;

// "Removed: <name>", "Absent: <name>" or "Left: <name> (<reason>)".
std::string RemovalReportLine(const TargetRecord& record);

// "Removal: <n> removed, <n> absent, <n> left; result <shown or not>: <text>".
std::string RemovalSummaryLine(const RemovalRecords& records, const char* result_text, bool shown);

// Writes each record's line, then the summary, to the log file alone.
void LogRemovalReport(const RemovalRecords& records, const char* result_text, bool shown) noexcept;

}  // namespace kivo
