// The cost of one log line (one %s, one %d) written to standard output,
// which the caller redirects to a file, against a plain fprintf that writes
// the same finished line: the same prefix fields and message in one format.
// A second figure, for context, is fprintf of the line already formatted.
#include <cstdio>
#include <string>

#include "bench/harness.h"
#include "support/log/log.h"
#include "support/win/win.h"

#include <mmsystem.h>

namespace {

constexpr char kPath[] = "C:\\Users\\Public\\AppData\\Roaming\\Kivo\\settings.dat";

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const int lines = options.smoke ? 200 : 20000;
  // The log's clock starts at its first line; the baseline's starts here.
  LogPrintf("benchmark start");
  const DWORD base = ::timeGetTime();

  auto per_line = [lines](auto write_one) {
    return [lines, write_one] {
      const double start = bench::Now();
      for (int i = 0; i < lines; ++i) write_one(i);
      return (bench::Now() - start) / lines;
    };
  };
  const bench::Measure ours = per_line([](int i) { LogPrintf("Removing %s: %d", kPath, i); });
  const bench::Measure formatted = per_line([base](int i) {
    const double seconds = static_cast<double>(::timeGetTime() - base) / 1000.0;
    std::fprintf(stdout, "{%3.3f %04X} Removing %s: %d\n", seconds,
                 static_cast<unsigned>(::GetCurrentThreadId()), kPath, i);
  });
  char finished[512];
  std::snprintf(finished, sizeof finished, "{0.123 %04X} Removing %s: %d\n",
                static_cast<unsigned>(::GetCurrentThreadId()), kPath, 12345);
  const bench::Measure preformatted = per_line([&finished](int) { std::fprintf(stdout, "%s", finished); });

  const auto results = bench::RunInterleaved(
      {{"LogPrintf", ours}, {"fprintf", formatted}, {"fprintf(\"%s\")", preformatted}}, options.runs,
      options.warmups);
  std::fflush(stdout);
  bench::WriteRow(options, bench::TimeRow("log", "one line, one %s and one %d, to a file", results[0],
                                          results[1], 1.30, 1e6, "us/line"));
  bench::Row context = bench::TimeRow("log", "the same, against the preformatted line", results[0],
                                      results[2], 0, 1e6, "us/line");
  context.note = "context: the floor of a write through the stream";
  bench::WriteRow(options, context);
  return 0;
}
