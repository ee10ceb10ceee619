#include "bench/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/files.h"
#include "common/paths.h"
#include "support/text/text.h"

namespace bench {

namespace {

long long Frequency() {
  // The counter's frequency is fixed while the system runs, so one query serves the whole process.
  static const long long frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return frequency;
}

// A tab or line end inside a text would shift or split the row, so each becomes a space; an empty
// text becomes "-" so that its column still holds something.
std::string Field(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out.empty() ? "-" : out;
}

// Six significant digits: 1234567 comes out as 1.23457e+06, so a reader of the file must accept
// exponents.
std::string Number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

struct Column {
  const char* name;
  std::string value;
};

// A row's columns in the order of the file; the file's header row is their
// names, by which the report reads them.
std::vector<Column> Columns(const Row& row) {
  // Header and values both come from this list. WriteRow adds a header only to an empty file, so
  // after a change here rows must not go to a file begun with the old columns.
  return {
      {"case", Field(row.case_id)},
      {"label", Field(row.label)},
      {"size", Number(row.size)},
      {"unit", Field(row.unit)},
      {"platform", Field(row.platform)},
      {"ours_median", Number(row.ours.median)},
      {"ours_min", Number(row.ours.min)},
      {"ours_max", Number(row.ours.max)},
      {"platform_median", Number(row.theirs.median)},
      {"platform_min", Number(row.theirs.min)},
      {"platform_max", Number(row.theirs.max)},
      {"ratio_median", Number(row.ratio.median)},
      {"ratio_min", Number(row.ratio.min)},
      {"ratio_max", Number(row.ratio.max)},
      {"better", row.better == Better::kLower ? "lower" : "higher"},
      {"target", Number(row.target)},
      {"runs", std::to_string(row.runs)},
      {"note", Field(row.note)},
  };
}

// One line of the file: the columns' names (the header) or their values.
std::string Line(const std::vector<Column>& columns, bool names) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += '\t';
    line += names ? columns[i].name : columns[i].value;
  }
  return line + '\n';
}

Stats Scaled(const Stats& s, double factor) {
  return {s.median * factor, s.min * factor, s.max * factor};
}

}  // namespace

long long Counter() {
  LARGE_INTEGER c;
  ::QueryPerformanceCounter(&c);
  return c.QuadPart;
}

double CounterToSeconds(long long ticks) {
  // Both operands are converted first, as an integer division would drop every fraction of a
  // second.
  return static_cast<double>(ticks) / static_cast<double>(Frequency());
}

double Now() { return CounterToSeconds(Counter()); }

// The copy is sorted, not the caller's vector, whose run order RatioStats still needs.
Stats Summarise(std::vector<double> values) {
  Stats s;
  // No values give all zeros; the indexing below needs at least one.
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // 1, 2, 9 give 2; 1, 2, 4, 9 give (2 + 4) / 2 = 3.
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  return s;
}

std::vector<SideResult> RunInterleaved(const std::vector<Side>& sides, int runs, int warmups) {
  for (int w = 0; w < warmups; ++w) {
    for (const Side& side : sides) side.measure();
  }
  std::vector<SideResult> results(sides.size());
  for (size_t i = 0; i < sides.size(); ++i) results[i].name = sides[i].name;
  for (int r = 0; r < runs; ++r) {
    for (size_t i = 0; i < sides.size(); ++i) results[i].values.push_back(sides[i].measure());
  }
  for (SideResult& result : results) result.stats = Summarise(result.values);
  return results;
}

// The median of the ratios is not the ratio of the medians: a = 2, 4, 9 and b = 1, 4, 3 give the
// ratios 2, 1, 3 and so 2, while the medians 4 and 3 would give 1.33.
Stats RatioStats(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // A round with a zero divisor is left out; if no round remains, the ratio is 0.
    if (b[i] != 0) ratios.push_back(a[i] / b[i]);
  }
  return Summarise(ratios);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value at the end of the line falls through to the rest.
    const bool has_value = i + 1 < argc;
    if (arg == "--out" && has_value) {
      o.out = argv[++i];
    } else if (arg == "--runs" && has_value) {
      // atoi yields 0 for text that is no number, which becomes one run here.
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--warmup" && has_value) {
      o.warmups = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--smoke") {
      o.smoke = true;
    } else {
      o.rest.push_back(arg);
    }
  }
  return o;
}

void WriteRow(const Options& options, const Row& row) {
  const std::vector<Column> columns = Columns(row);
  // Binary mode keeps the line end a single '\n'.
  FILE* f = options.out.empty() ? stdout : std::fopen(options.out.c_str(), "ab");
  if (f == nullptr) Fail("cannot open " + options.out);
  // Several programs append to one file: the first row of a file, or of
  // this program's standard output, comes with the header.
  static bool stdout_has_header = false;
  bool needs_header;
  if (f == stdout) {
    needs_header = !stdout_has_header;
    stdout_has_header = true;
  } else {
    // The position of a stream opened for appending is not certain before the first write, so it
    // is moved to the end before it is read.
    std::fseek(f, 0, SEEK_END);
    needs_header = std::ftell(f) == 0;
  }
  if (needs_header) std::fputs(Line(columns, true).c_str(), f);
  std::fputs(Line(columns, false).c_str(), f);
  if (f != stdout) std::fclose(f);
  // Progress for whoever watches the run; the rows are the record.
  std::fprintf(stderr, "  %-10s %-44s ours %-10s %s %-10s ratio %s\n", row.case_id.c_str(),
               row.label.c_str(), Number(row.ours.median).c_str(), row.platform.c_str(),
               Number(row.theirs.median).c_str(), Number(row.ratio.median).c_str());
}

Row TimeRow(const std::string& case_id, const std::string& label, const SideResult& ours,
            const SideResult& theirs, double target, double unit_scale, const std::string& unit) {
  Row row;
  row.case_id = case_id;
  row.label = label;
  row.unit = unit;
  row.platform = theirs.name;
  row.ours = Scaled(ours.stats, unit_scale);
  row.theirs = Scaled(theirs.stats, unit_scale);
  // Taken from the unscaled seconds, as the unit cancels out: 2 ms against 4 ms is 0.5.
  row.ratio = RatioStats(ours.values, theirs.values);
  row.better = Better::kLower;
  row.target = target;
  row.runs = static_cast<int>(ours.values.size());
  return row;
}

Row RateRow(const std::string& case_id, const std::string& label, const SideResult& ours,
            const SideResult& theirs, double target, double amount, double amount_scale,
            const std::string& unit) {
  // Each call is converted before summarising, because the shortest time is the highest rate. 2000
  // tasks in 0.01 s with a scale of 1e3 give 200.
  auto rates = [&](const SideResult& side) {
    std::vector<double> r;
    for (double seconds : side.values) r.push_back(seconds > 0 ? amount / seconds / amount_scale : 0);
    return r;
  };
  const std::vector<double> ours_rates = rates(ours);
  const std::vector<double> their_rates = rates(theirs);
  Row row;
  row.case_id = case_id;
  row.label = label;
  row.unit = unit;
  row.platform = theirs.name;
  row.ours = Summarise(ours_rates);
  row.theirs = Summarise(their_rates);
  row.ratio = RatioStats(ours_rates, their_rates);
  row.better = Better::kHigher;
  row.target = target;
  row.runs = static_cast<int>(ours.values.size());
  return row;
}

// std::exit does not unwind the stack, so destructors of the callers' locals do not run.
void Fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s (error %lu)\n", what.c_str(), ::GetLastError());
  std::exit(2);
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring BenchPath(const std::wstring& name) { return kivo_test::BuildDir() + L"\\bench\\" + name; }

std::wstring MakeScratchFolder(const std::wstring& tag) {
  const std::wstring path = kivo_test::TempFolder() + kivo_test::ScratchName(L"bench_" + tag);
  kivo_test::RemoveTree(path);
  if (!::CreateDirectoryW(path.c_str(), nullptr)) Fail("cannot create " + Utf16ToUtf8(path));
  return path;
}

}  // namespace bench
