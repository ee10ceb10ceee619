// Whole-process start-up of the shipped programs against an empty program
// built with the same flags: wall time from CreateProcess to the end of the
// process, and peak memory.
//
// kivoRestarter runs without its option: it ends right after its start-up
// objects.  kivoUninstall is answered No at its first dialog by this
// program, which looks for the box every millisecond; its figure is the
// whole process, box included.  Yardsticks for context: the empty program
// with the shipped manifest, with the restarter's imports as well, and with
// the uninstaller's imports showing the same box.
//
// Peak memory is read while the child runs (Wine clears a process's
// counters when it ends, and a job object reports no peak): the launcher
// samples GetProcessMemoryInfo every millisecond and keeps the last sample;
// both peaks only grow, so that is the peak up to a millisecond before the
// end.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "support/win/win.h"

#include <psapi.h>

namespace {

constexpr char kBoxClass[] = "#32770";
constexpr char kBoxCaption[] = "Kivo uninstall";
constexpr DWORD kPollMs = 1;
constexpr DWORD kEndMs = 30000;

struct Launch {
  double seconds = 0;         // CreateProcess to the end
  double to_box_seconds = 0;  // CreateProcess to the box seen (with a box)
  double peak_working_set = 0;
  double peak_pagefile = 0;
  DWORD exit_code = 0;
};

struct Program {
  std::string name;
  std::wstring path;
  bool answers_box;       // a box comes that is answered No
  DWORD expected_exit;    // what a correct run ends with
};

void AnswerNo(HWND box) {
  ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(box, IDNO)));
}

void SampleMemory(HANDLE process, Launch& launch) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(process, &counters, sizeof counters)) return;
  if (counters.PeakWorkingSetSize == 0) return;  // already gone
  launch.peak_working_set = std::max(launch.peak_working_set, double(counters.PeakWorkingSetSize));
  launch.peak_pagefile = std::max(launch.peak_pagefile, double(counters.PeakPagefileUsage));
}

Launch Run(const Program& program, bool sample_memory) {
  Launch launch;
  const double start = bench::Now();
  kivo_test::ChildProcess child = kivo_test::ChildProcess::Start(program.path, L"");
  if (!child) bench::Fail("cannot start " + program.name);
  const HANDLE process = child.handle();
  if (program.answers_box || sample_memory) {
    bool answered = !program.answers_box;
    const double give_up = start + 30;
    while (::WaitForSingleObject(process, kPollMs) == WAIT_TIMEOUT) {
      if (sample_memory) SampleMemory(process, launch);
      if (!answered) {
        if (HWND box = ::FindWindowA(kBoxClass, kBoxCaption)) {
          launch.to_box_seconds = bench::Now() - start;
          if (sample_memory) SampleMemory(process, launch);
          AnswerNo(box);
          answered = true;
        }
      }
      if (bench::Now() > give_up) bench::Fail(program.name + " did not end");
    }
  }
  const std::optional<DWORD> code = child.Wait(kEndMs);
  if (!code) bench::Fail(program.name + " did not end");
  launch.exit_code = *code;
  launch.seconds = bench::Now() - start;
  if (launch.exit_code != program.expected_exit) {
    char text[64];
    std::snprintf(text, sizeof text, " ended with %ld", static_cast<long>(launch.exit_code));
    bench::Fail(program.name + text);
  }
  if (sample_memory && launch.peak_working_set == 0) bench::Fail("no memory sample of " + program.name);
  return launch;
}

std::vector<double> Tail(const std::vector<double>& values, size_t n) {
  return values.size() <= n ? values : std::vector<double>(values.end() - n, values.end());
}

bench::SideResult Side(const std::string& name, const std::vector<double>& values) {
  bench::SideResult side;
  side.name = name;
  side.values = values;
  side.stats = bench::Summarise(values);
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const Program empty{"empty program", bench::BenchPath(L"empty_gui.exe"), false, 0};
  const Program with_manifest{"empty program with the manifest", bench::BenchPath(L"empty_manifest_gui.exe"),
                              false, 0};
  const Program with_imports{"empty program with the manifest and the restarter's imports",
                             bench::BenchPath(L"imports_gui.exe"), false, 0};
  const Program with_box{"empty program with the uninstaller's imports, showing the box",
                         bench::BenchPath(L"empty_box_gui.exe"), true, 1};
  const Program restarter{"kivoRestarter.exe", kivo_test::DistPath(L"kivoRestarter.exe"), false,
                          static_cast<DWORD>(-1)};
  const Program uninstaller{"kivoUninstall.exe", kivo_test::DistPath(L"kivoUninstall.exe"), true, 1};

  const std::vector<Program> programs = {empty, with_manifest, with_imports, with_box, restarter, uninstaller};

  // One side per program and figure; the extra figures of a call are kept
  // beside it, warm-up calls first.
  std::vector<std::vector<double>> to_box(programs.size()), pagefile(programs.size());
  std::vector<bench::Side> time_sides, memory_sides;
  for (size_t i = 0; i < programs.size(); ++i) {
    time_sides.push_back({programs[i].name, [&, i] {
                            const Launch l = Run(programs[i], false);
                            to_box[i].push_back(l.to_box_seconds);
                            return l.seconds;
                          }});
    memory_sides.push_back({programs[i].name, [&, i] {
                              const Launch l = Run(programs[i], true);
                              pagefile[i].push_back(l.peak_pagefile);
                              return l.peak_working_set;
                            }});
  }
  const auto times = bench::RunInterleaved(time_sides, options.runs, options.warmups);
  const auto memory = bench::RunInterleaved(memory_sides, options.runs, options.warmups);
  const size_t runs = static_cast<size_t>(options.runs);
  auto index_of = [&](const Program& p) {
    for (size_t i = 0; i < programs.size(); ++i) {
      if (programs[i].name == p.name) return i;
    }
    return programs.size();
  };
  auto time_of = [&](const Program& p) { return times[index_of(p)]; };
  auto working_set_of = [&](const Program& p) { return memory[index_of(p)]; };
  auto pagefile_of = [&](const Program& p) { return Side(p.name, Tail(pagefile[index_of(p)], runs)); };
  auto to_box_of = [&](const Program& p) { return Side(p.name, Tail(to_box[index_of(p)], runs)); };

  // The three figures of a program against a yardstick; a target of 0
  // makes them context.
  auto report = [&](const Program& ours, const std::string& what, const Program& yardstick, double target,
                    const std::string& note) {
    const std::string label = ours.name + (what.empty() ? "" : ", " + what);
    bench::Row rows[] = {
        bench::TimeRow("startup", label + ": wall time", time_of(ours), time_of(yardstick), target, 1e3, "ms"),
        bench::TimeRow("startup", label + ": peak working set", working_set_of(ours), working_set_of(yardstick),
                       target, 1.0 / 1024, "KiB"),
        bench::TimeRow("startup", label + ": peak pagefile usage", pagefile_of(ours), pagefile_of(yardstick), target,
                       1.0 / 1024, "KiB"),
    };
    for (bench::Row& row : rows) {
      row.note = note;
      bench::WriteRow(options, row);
    }
  };

  report(restarter, "no option", empty, 1.10, "");
  report(uninstaller, "answered No at the first box", empty, 1.10, "");
  // Where the costs come from: each yardstick adds one thing to the empty
  // program, and each program is set against the yardstick that has what
  // it needs from the platform.
  report(with_manifest, "", empty, 0, "context");
  report(with_imports, "", empty, 0, "context");
  report(with_box, "answered No", empty, 0, "context");
  report(restarter, "no option", with_imports, 0, "context: against the same manifest and imports");
  report(uninstaller, "answered No at the first box", with_box, 0, "context: against the same imports and box");
  bench::Row row = bench::TimeRow("startup", "kivoUninstall.exe, up to the box appearing", to_box_of(uninstaller),
                                  to_box_of(with_box), 0, 1e3, "ms");
  row.note = "context: against the same imports and box";
  bench::WriteRow(options, row);
  return 0;
}
