// The scenarios that the fault injection runs the shipped programs in, and
// the invariants that every run must keep, whichever call fails: it ends
// (no hang, no box in a silent run), with an exit code the README
// documents and never a crash status; nothing of another program goes;
// "Kivo uninstall successful." only when every target of the client is
// gone; exit code 2 only as the README says; the restarter starts at most
// one client, and only the install folder's.
#pragma once

#include <string>
#include <vector>

namespace kivo_faults {

struct Violation {
  std::string kind;    // a fixed text, the same for every run that breaks the invariant
  std::string detail;  // what this run showed
};

struct RunOutcome {
  std::string harness_error;  // the run could not be made; nothing else counts then
  bool ended = false;
  unsigned long exit_code = 0;      // the instance with the injector
  std::vector<unsigned long> exits;  // every instance, the copies' too
  std::vector<std::string> boxes;    // the texts, in order
  std::vector<Violation> violations;
  std::string log;  // the injected program's standard output
};

// A scenario: its name, the program it runs and what it is.  The one list
// of them, which fault_test.py reads through `fault_run --scenarios`.
struct Scenario {
  const char* name;
  const char* program;
  const char* description;
};
const std::vector<Scenario>& Scenarios();

// Runs `scenario` with the DLL `injector` loaded into the program, which
// inherits the injector's settings from this process's environment.
RunOutcome RunScenario(const std::string& scenario, const std::wstring& injector);

}  // namespace kivo_faults
