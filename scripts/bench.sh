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
# the programs measured leave the client's folders and keys behind.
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
  smoke) out=$build/bench-smoke; options="--smoke --runs 1 --warmup 0" ;;
  *) out=$root/bench; options="--runs ${KIVO_BENCH_RUNS:-9} --warmup ${KIVO_BENCH_WARMUP:-2}" ;;
esac
mkdir -p "$out"
scratch=$build/bench-scratch
mkdir -p "$scratch"

export KIVO_WINEPREFIX="${KIVO_WINEPREFIX:-$build/bench-wineprefix}"
run="$root/cmake/wine-run.sh"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

tsv=$out/results.tsv
: >"$tsv.new"
if [ -n "$only" ] && [ -f "$tsv" ] && [ -f "$out/environment.tsv" ]; then
  awk -F'\t' -v c="$only" '$1 != c' "$tsv" >"$tsv.new"
  cp "$out/environment.tsv" "$out/environment.tsv.new"
  echo "rerun	$only on $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)" \
    >>"$out/environment.tsv.new"
else
{
  echo "date	$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu	$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
  echo "cores	$(nproc)"
  echo "wine	$(wine --version 2>/dev/null)"
  echo "kernel	$(uname -sr)"
  echo "load_before	$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "mode	$mode"
  echo "options	$options"
} >"$out/environment.tsv.new"
fi

# Case, harness program; a case whose program was not built (its code has
# not landed) gets a row that says so.
cases="startup:startup_bench restart:restart_bench registry:registry_bench folder:folder_bench
text:text_bench log:log_bench dispatch:dispatch_bench"
for entry in $cases; do
  name=${entry%%:*}
  program=${entry#*:}
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  exe=$build/bench/$program.exe
  echo "bench: $name" >&2
  if [ ! -f "$exe" ]; then
    printf '%s\t%s\t0\t-\t-\t0\t0\t0\t0\t0\t0\t0\t0\t0\tlower\t0\t0\tnot measured yet (code not landed)\n' \
      "$name" "$name" >>"$tsv.new"
    continue
  fi
  # The log case writes its lines to standard output, redirected to a file.
  "$run" "$exe" $options --out "$(winpath "$tsv.new")" >"$scratch/$name.stdout" </dev/null
done

if [ -z "$only" ] || [ "$only" = size ]; then
  echo "bench: size" >&2
  sh "$root/scripts/bench_size.sh" "$build" "$root/dist" >"$out/sizes.tsv.new"
  mv "$out/sizes.tsv.new" "$out/sizes.tsv"
fi

[ -z "$only" ] && echo "load_after	$(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/environment.tsv.new"
mv "$tsv.new" "$tsv"
mv "$out/environment.tsv.new" "$out/environment.tsv"
command="make bench"
[ $mode = smoke ] && command="make bench-smoke"
sh "$root/scripts/bench_report.sh" "$out" "$command"
echo "bench: wrote $out/RESULTS.md" >&2
