// What every benchmark shares: a steady clock, sides run interleaved
// (A B A B ... after a warm-up), medians with their spread, and one
// tab-separated row per figure for the results writer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace bench {

// Seconds on the performance counter, comparable across processes.
double Now();
// The raw counter, as a program writes it for another process to read.
long long Counter();
double CounterToSeconds(long long ticks);

struct Stats {
  double median = 0;
  double min = 0;
  double max = 0;
};
Stats Summarise(std::vector<double> values);

// One measured call of one side; returns the figure of that call (seconds,
// bytes, ...).
using Measure = std::function<double()>;

struct Side {
  std::string name;
  Measure measure;
};

// Per side: its stats and the raw figures, in run order.
struct SideResult {
  std::string name;
  Stats stats;
  std::vector<double> values;
};

// Runs `warmups` rounds untimed, then `runs` rounds, each round calling every
// side once in the given order, so that drifts of the machine (other load,
// caches, the wineserver's state) touch all sides alike.
std::vector<SideResult> RunInterleaved(const std::vector<Side>& sides, int runs, int warmups);

// Per-round ratios a[i] / b[i], summarised.
Stats RatioStats(const std::vector<double>& a, const std::vector<double>& b);

// How a figure is judged against its target.
enum class Better { kLower, kHigher };

struct Row {
  std::string case_id;   // "startup", "restart", "registry", ...
  std::string label;     // what was measured
  double size = 0;       // for scaling cases; 0 otherwise
  std::string unit;      // of the ours / platform columns
  std::string platform;  // name of the platform's way
  Stats ours;
  Stats theirs;
  Stats ratio;  // ours relative to the platform, in the target's terms
  Better better = Better::kLower;
  double target = 0;  // 0: no target (a figure for context)
  int runs = 0;
  std::string note;
};

// Command line shared by the benchmark programs:
//   --out FILE      append rows here (default: standard output)
//   --runs N        measured rounds (default 9)
//   --warmup N      untimed rounds first (default 2)
//   --smoke         tiny sizes, only to show the benchmark still works
struct Options {
  std::string out;
  int runs = 9;
  int warmups = 2;
  bool smoke = false;
  std::vector<std::string> rest;  // arguments the program reads itself
};
Options ParseOptions(int argc, char** argv);

// Appends one row to the output file of the options; the first row of a
// file comes under a header row naming the columns, which the report reads
// by name.
void WriteRow(const Options& options, const Row& row);

// Builds a row for a time figure (seconds per call) of ours against one
// platform side: columns in `unit_scale` units (1e3: ms), ratio ours/theirs.
Row TimeRow(const std::string& case_id, const std::string& label, const SideResult& ours,
            const SideResult& theirs, double target, double unit_scale, const std::string& unit);

// Builds a row for a rate: `amount` units of work per call (bytes: MB/s in
// the columns), ratio of our rate to the platform's.
Row RateRow(const std::string& case_id, const std::string& label, const SideResult& ours,
            const SideResult& theirs, double target, double amount, double amount_scale,
            const std::string& unit);

// Fails loudly: a benchmark that cannot set up its case must not write a row.
[[noreturn]] void Fail(const std::string& what);

// The folder of the running program, without a trailing backslash.
std::wstring OwnFolder();

// <build>\bench\<name>: the programs that the benchmarks start.
std::wstring BenchPath(const std::wstring& name);

// A scratch folder below the system's temporary folder, created empty.
std::wstring MakeScratchFolder(const std::wstring& tag);

}  // namespace bench
