#!/bin/sh
# Runs the benchmarks of a built tree under Wine, in the tree's own prefix
# with a warm wineserver, and writes the results with their plots.
#   bench.sh BUILD            every case, full sizes: bench/RESULTS.md
#   bench.sh BUILD --smoke    tiny sizes, a few rounds: BUILD/bench-smoke/
#   bench.sh BUILD --only C   one case again (startup, restart, registry,
#                             folder, text, log, dispatch, size), full sizes:
#                             its rows in bench/ are replaced, the others kept
# The prefix, KIVO_WINEPREFIX or else BUILD/bench-wineprefix, must be started
# (scripts/wineprefix.sh PREFIX start); it is not the tests' prefix, since
# the programs measured leave the client's folders and keys behind.  The
# tables and the report are scripts/bench_report.py's work, run by
# KIVO_PYTHON (python3 from PATH unless set; the Makefile sets it).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench.sh BUILD [--smoke] [--only CASE]}" && pwd)
shift
mode=full
only=
while [ $# -gt 0 ]; do
  case $1 in
    --smoke) mode=smoke ;;
    --only) only=$2; shift ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

case $mode in
  smoke) out=$build/bench-smoke; options="--smoke --runs 1 --warmup 0"; command="make bench-smoke" ;;
  *) out=$root/bench; options="--runs ${KIVO_BENCH_RUNS:-9} --warmup ${KIVO_BENCH_WARMUP:-2}"
     command="make bench" ;;
esac
mkdir -p "$out"
scratch=$build/bench-scratch
mkdir -p "$scratch"

export KIVO_WINEPREFIX="${KIVO_WINEPREFIX:-$build/bench-wineprefix}"
run="$root/cmake/wine-run.sh"
report="${KIVO_PYTHON:-python3} $root/scripts/bench_report.py"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

$report begin "$out" "$mode" "$options" ${only:+--only "$only"}
for name in startup restart registry folder text log dispatch; do
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  exe=$build/bench/${name}_bench.exe
  echo "bench: $name" >&2
  [ -f "$exe" ] || { echo "bench: $exe was not built" >&2; exit 1; }
  # The log case writes its lines to standard output, redirected to a file.
  "$run" "$exe" $options --out "$(winpath "$out/results.tsv.new")" >"$scratch/$name.stdout" </dev/null
done
if [ -z "$only" ] || [ "$only" = size ]; then
  echo "bench: size" >&2
  $report sizes "$build" "$root/dist" "$out"
fi
$report end "$out" "$command" ${only:+--only "$only"}
echo "bench: wrote $out/RESULTS.md" >&2
