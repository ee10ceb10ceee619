// One run of one fault scenario, for tests/faults/fault_test.py, which runs
// many at once, each in a prefix copy of its own:
//   fault_run --scenario NAME            counts the calls of a fault-free run
//   fault_run --scenario NAME --fail S:N [--plan persist|after:K]
//                                        fails the Nth call of sequence S
//                                        (and what the plan adds)
//   fault_run --catalog                  the injected and excluded imports
//   fault_run --scenarios                the scenarios, in order
// Prints one JSON object on standard output.  Exit code 0 when the run
// could be made (whatever it showed), 1 when not.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "faults/fault_catalog.h"
#include "faults/fault_scenarios.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace {


std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

template <typename T, typename Format>
std::string List(const std::vector<T>& items, Format format) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + format(items[i]);
  return out + "]";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The injector's record lines as JSON arrays of their words.
std::string RecordAsJson(const std::string& record) {
  return List(Lines(record), [](const std::string& line) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= line.size()) {
      size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    return List(words, Quoted);
  });
}

int PrintCatalog() {
  std::string out = "{\"injected\":[";
  for (int i = 0; i < kivo_faults::kInjectedCallCount; ++i) {
    const auto& call = kivo_faults::kInjectedCalls[i];
    out += std::string(i ? "," : "") + "[" + Quoted(call.dll) + "," + Quoted(call.name) + "]";
  }
  out += "],\"excluded\":[";
  for (int i = 0; i < kivo_faults::kExcludedCallCount; ++i) {
    const auto& call = kivo_faults::kExcludedCalls[i];
    out += std::string(i ? "," : "") + "[" + Quoted(call.dll) + "," + Quoted(call.name) + "," +
           Quoted(call.reason) + "]";
  }
  std::printf("%s]}\n", out.c_str());
  return 0;
}

int PrintScenarios() {
  std::printf("%s\n", List(kivo_faults::Scenarios(), [](const kivo_faults::Scenario& s) {
                        return "[" + Quoted(s.name) + "," + Quoted(s.program) + "," + Quoted(s.description) + "]";
                      }).c_str());
  return 0;
}

std::wstring InjectorPath() { return kivo_test::BuildDir() + L"\\faults\\fault_injector.dll"; }

}  // namespace

int main(int argc, char** argv) {
  std::string scenario, fail, plan;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--catalog") == 0) return PrintCatalog();
    if (std::strcmp(argv[i], "--scenarios") == 0) return PrintScenarios();
    if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) scenario = argv[++i];
    if (std::strcmp(argv[i], "--fail") == 0 && i + 1 < argc) fail = argv[++i];
    if (std::strcmp(argv[i], "--plan") == 0 && i + 1 < argc) plan = argv[++i];
  }
  if (scenario.empty()) {
    std::fprintf(stderr, "usage: fault_run --scenario NAME [--fail S:N [--plan P]] | --catalog | --scenarios\n");
    return 1;
  }
  const std::wstring record = kivo_test::TempFolder() + kivo_test::ScratchName(L"fault_record") + L".txt";
  // The programs under test inherit these; the injector reads them.
  ::SetEnvironmentVariableW(L"KIVO_FAULT_RECORD", record.c_str());
  if (!fail.empty()) ::SetEnvironmentVariableW(L"KIVO_FAULT_AT", Utf8ToUtf16(fail).c_str());
  if (!plan.empty()) ::SetEnvironmentVariableW(L"KIVO_FAULT_PLAN", Utf8ToUtf16(plan).c_str());

  const kivo_faults::RunOutcome run = kivo_faults::RunScenario(scenario, InjectorPath());
  const std::string recorded = kivo_test::ReadFileBytes(record);
  ::DeleteFileW(record.c_str());

  std::string out = "{\"scenario\":" + Quoted(scenario) + ",\"fault\":" + Quoted(fail) + ",\"plan\":" + Quoted(plan);
  out += ",\"harness_error\":" + Quoted(run.harness_error);
  out += ",\"ended\":" + std::string(run.ended ? "true" : "false");
  out += ",\"exit_code\":" + std::to_string(run.exit_code);
  out += ",\"exits\":" + List(run.exits, [](unsigned long code) { return std::to_string(code); });
  out += ",\"boxes\":" + List(run.boxes, Quoted);
  out += ",\"violations\":" + List(run.violations, [](const kivo_faults::Violation& v) {
           return "[" + Quoted(v.kind) + "," + Quoted(v.detail) + "]";
         });
  out += ",\"log\":" + Quoted(run.log);
  out += ",\"record\":" + RecordAsJson(recorded) + "}";
  std::printf("%s\n", out.c_str());
  return run.harness_error.empty() ? 0 : 1;
}
