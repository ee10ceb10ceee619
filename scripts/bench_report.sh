#!/bin/sh
# Writes RESULTS.md and the plots of the scaling cases from the rows that
# scripts/bench.sh collected.  Usage: bench_report.sh DIR COMMAND
# DIR holds results.tsv, sizes.tsv and environment.tsv; COMMAND is what
# reproduces the run.  Hand-written explanations per case, bench/notes/
# <case>.md, are put under the case's table.
set -e
dir=$1
command=$2
root=$(cd "$(dirname "$0")/.." && pwd)
notes=$root/bench/notes
results=$dir/results.tsv
sizes=$dir/sizes.tsv
env=$dir/environment.tsv
report=$dir/RESULTS.md
[ -f "$sizes" ] || : >"$sizes"

envget() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$env"; }

# Plots: time against size, ours and the platform's ways, one line each.
plot() {
  case_id=$1 title=$2 xlabel=$3 ours=$4 png=$dir/$1.png
  command -v gnuplot >/dev/null || { echo "bench: no gnuplot, plot $png skipped" >&2; return 0; }
  data=$dir/$1.plot.tsv
  awk -F'\t' -v c="$case_id" '$1 == c && $3 > 0 && $17 > 0 {
      print $3 "\t" $6 "\tours"; print $3 "\t" $9 "\t" $5 }' "$results" | sort -u -k3,3 -k1,1n >"$data"
  [ -s "$data" ] || { rm -f "$data" "$png"; return 0; }
  script=$(awk -F'\t' -v file="$data" -v ours="$ours" '
    !seen[$3]++ { names[++n] = $3 }
    END {
      printf "plot "
      for (i = 1; i <= n; i++) {
        label = names[i] == "ours" ? ours : names[i]
        gsub(/"/, "\\\"", label)
        printf "%s\"%s\" using 1:(strcol(3) eq \"%s\" ? $2 : 1/0) with linespoints title \"%s\"",
          (i > 1 ? ", " : ""), file, names[i], label
      }
      print ""
    }' "$data")
  gnuplot <<GNUPLOT
set terminal pngcairo size 800,500 font "DejaVu Sans,10"
set output "$png"
set title "$title"
set xlabel "$xlabel"
set ylabel "median time (ms)"
set logscale xy
set autoscale xfix
set offsets graph 0.05, graph 0.05, 0, 0
set grid
set key left top
set datafile separator "\t"
$script
GNUPLOT
  rm -f "$data"
}

plot registry "Registry tree removal" "keys in the tree" "DeleteRegKey (ours)"
plot folder "Folder removal" "files in the tree" "ShellDeletePath (ours)"

{
  echo "# Benchmark results"
  echo
  echo "Measured $(envget date) on $(envget cores) cores ($(envget cpu)), $(envget kernel), $(envget wine);"
  echo "load average $(envget load_before) before the run and $(envget load_after) after it (other work shared the machine)."
  echo "Release build as shipped (\`dist/\`, \`-O3\`, static, stripped), run under Wine with a warm wineserver."
  echo
  awk -F'\t' '$1 == "rerun" { print "Measured again later: " $2 "."; n++ } END { if (n) print "" }' "$env"
  echo "Reproduce: \`$command\` (set-up, build, prefix, every case; options \`$(envget options)\`)."
  echo "The benchmarks use a prefix of their own, \`build/bench-wineprefix\`; with it started"
  echo "(\`sh scripts/wineprefix.sh \$PWD/build/bench-wineprefix start\`), one case again, its rows replaced"
  echo "here: \`sh scripts/bench.sh build --only <case>\`; one case alone, printing its rows:"
  echo "\`KIVO_WINEPREFIX=\$PWD/build/bench-wineprefix cmake/wine-run.sh build/bench/<case>_bench.exe\`"
  echo "(\`--runs N --warmup N --smoke\`)."
  echo
  echo "How to read the tables: each figure is measured in one run of its harness program, the sides"
  echo "interleaved (A B A B ...) after warm-up rounds; the column gives the median of the rounds with"
  echo "[min - max] beside it. The ratio is taken per round and its median given: ours / platform for"
  echo "times and memory (lower is better), our rate / the platform's for throughput (higher is better)."
  echo "Rows marked *context* have no target; they show where a cost comes from."
  echo
} >"$report"

plots=""
for png in "$dir"/registry.png "$dir"/folder.png; do [ -f "$png" ] && plots="$plots $(basename "$png" .png)"; done

awk -F'\t' -v notes="$notes" -v plots="$plots" -v report="$report" '
  function num(v) {
    if (v == "-" || v == "") return "-"
    a = v < 0 ? -v : v
    if (a >= 100) return sprintf("%.0f", v)
    if (a >= 10) return sprintf("%.1f", v)
    if (a >= 1) return sprintf("%.2f", v)
    return sprintf("%.3g", v)
  }
  function spread(m, lo, hi, unit) { return num(m) " " unit " [" num(lo) " - " num(hi) "]" }
  function verdict(better, target, ratio) {
    if (target == 0) return "context"
    if (better == "lower") return ratio <= target ? "met" : sprintf("**missed by %.0f%%**", (ratio / target - 1) * 100)
    return ratio >= target ? "met" : sprintf("**missed by %.0f%%**", (1 - ratio / target) * 100)
  }
  function target_text(better, target) {
    if (target == 0) return "-"
    return (better == "lower" ? "<= " : ">= ") sprintf("%.2f", target) " x"
  }
  function include(case_id,    file, line) {
    file = notes "/" case_id ".md"
    while ((getline line < file) > 0) print line >> report
    close(file)
  }
  BEGIN {
    split("startup restart registry folder text log dispatch", order, " ")
    title["startup"] = "1. Start-up"
    title["restart"] = "2. Restart latency"
    title["registry"] = "3. Registry tree removal"
    title["folder"] = "4. Folder removal"
    title["text"] = "5. Text conversion"
    title["log"] = "6. Log cost"
    title["dispatch"] = "7. Dispatch"
  }
  {
    n = ++count[$1]
    row[$1, n] = $0
  }
  END {
    print "## Summary\n" >> report
    print "| Case | Figures | Met | Missed | Verdict |" >> report
    print "|---|---|---|---|---|" >> report
    for (i = 1; i <= 7; i++) {
      c = order[i]; met = 0; missed = 0; pending = 0; figures = 0
      for (j = 1; j <= count[c]; j++) {
        split(row[c, j], f, "\t")
        if (f[17] == 0) { pending++; continue }
        if (f[16] == 0) continue
        figures++
        if (verdict(f[15], f[16], f[12]) == "met") met++; else missed++
      }
      v = pending && !figures ? "not measured yet (code not landed)" : (missed ? "missed" : "met")
      if (pending && figures) v = v ", some rows not measured yet"
      printf "| %s | %d | %d | %d | %s |\n", title[c], figures, met, missed, v >> report
    }
    print "| 8. Size | see below | | | |\n" >> report
    for (i = 1; i <= 7; i++) {
      c = order[i]
      print "## " title[c] "\n" >> report
      if (index(" " plots " ", " " c " ")) print "![" title[c] "](" c ".png)\n" >> report
      print "| Measured | Ours | Platform way | Platform | Ratio | Target | Verdict |" >> report
      print "|---|---|---|---|---|---|---|" >> report
      for (j = 1; j <= count[c]; j++) {
        split(row[c, j], f, "\t")
        if (f[17] == 0) {
          printf "| %s | %s | | | | | |\n", f[2], f[18] >> report
          continue
        }
        label = f[2]
        if (f[18] != "-") label = label " (*" f[18] "*)"
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", label, spread(f[6], f[7], f[8], f[4]), f[5],
          spread(f[9], f[10], f[11], f[4]), spread(f[12], f[13], f[14], "x"), target_text(f[15], f[16]),
          verdict(f[15], f[16], f[12]) >> report
      }
      print "" >> report
      include(c)
      print "" >> report
    }
  }' "$results"

# Size: the shipped files, what the required dependencies cost (probes:
# the empty program plus one dependency), and what the linker map gives
# each group of input files.
awk -F'\t' -v notes="$notes" '
  function kb(b) { return sprintf("%.1f KB", b / 1000) }
  $2 == "file" { file[$1] = $3; programs[++np] = $1 }
  $2 == "map-variant-file" { variant[$1] = $3 }
  $2 == "probe" { probe[$1] = $3 }
  $2 ~ /^map:/ { g = substr($2, 5); map[$1, g] = $3; if (!(g in seen)) { seen[g] = 1; groups[++ng] = g } }
  END {
    print "## 8. Size\n"
    if (np == 0) { print "not measured yet (code not landed): no program in dist/.\n" }
    empty = probe["empty_gui"]; all = probe["probe_all_gui"]
    print "Required dependencies, as size probes (the empty program plus one dependency, built with the"
    print "programs'"'"' flags; the cost is the difference to the empty program):\n"
    print "| Probe | File size | Cost over the empty program |"
    print "|---|---|---|"
    split("empty_gui probe_stdexcept_gui probe_format_gui probe_system_gui probe_thread_gui probe_all_gui", names, " ")
    label["empty_gui"] = "empty program"
    label["probe_stdexcept_gui"] = "a standard exception with a text message (C++ exceptions, std::string)"
    label["probe_format_gui"] = "Boost.Format (one formatted message)"
    label["probe_system_gui"] = "Boost.System (system_error, system category)"
    label["probe_thread_gui"] = "Boost.Thread (boost::mutex, thread_resource_error) and noncopyable"
    label["probe_all_gui"] = "all of the above together"
    for (i = 1; i <= 6; i++) if (names[i] in probe)
      printf "| %s | %s | %s |\n", label[names[i]], kb(probe[names[i]]), kb(probe[names[i]] - empty)
    print ""
    if (np > 0) {
      print "| Program | File size (stripped, as shipped) | Required dependencies (probe of all) | The rest | Target | Verdict |"
      print "|---|---|---|---|---|---|"
      for (i = 1; i <= np; i++) {
        p = programs[i]; rest = file[p] - all
        v = rest < 150000 ? "met" : sprintf("**missed by %.0f%%**", (rest / 150000 - 1) * 100)
        printf "| %s | %s (%d bytes) | %s | %s | < 150 KB | %s |\n", p, kb(file[p]), file[p], kb(all), kb(rest), v
      }
      print ""
      print "By the linker map (input sections kept in a stripped program, by group of input files; the"
      print "program relinked with `-Wl,-Map`, file size of that relink in the last row):\n"
      header = "| Group |"; line = "|---|"
      for (i = 1; i <= np; i++) { header = header " " programs[i] " |"; line = line "---|" }
      print header; print line
      for (k = 1; k <= ng; k++) {
        r = "| " groups[k] " |"
        for (i = 1; i <= np; i++) r = r " " ((programs[i], groups[k]) in map ? kb(map[programs[i], groups[k]]) : "-") " |"
        print r
      }
      r = "| file size of the relink |"
      for (i = 1; i <= np; i++) r = r " " (programs[i] in variant ? kb(variant[programs[i]]) : "-") " |"
      print r
      print ""
    }
    file_name = notes "/size.md"
    while ((getline text < file_name) > 0) print text
  }' "$sizes" >>"$report"
