#!/bin/sh
# Native fuzzing: installs what is missing, builds the targets with clang,
# libFuzzer, ASan and UBSan into their own tree, replays the committed
# corpus with the plain sanitizer build, then runs each fuzzer for SECONDS
# (0: replay only).  Usage: fuzz/run.sh [SECONDS]
# FUZZ_BUILD picks the build tree (default build-fuzz).  Inputs that a run
# finds go to FUZZ_BUILD/corpus/<target>, so the committed corpus stays as
# it is; a failing input is kept as FUZZ_BUILD/artifacts/<target>-crash-*.
# A target with a dictionary (fuzz/<target>.dict) gets it.  JOBS bounds the
# build's and the replay's parallel jobs (default: every processor).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-60}}
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${JOBS:-$(nproc)}

KIVO_EXTRA_PACKAGES="clang libclang-rt-dev" sh "$root/scripts/setup.sh" --native
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build" -j "$jobs"

echo "fuzz: replaying the committed corpus"
(cd "$build" && ctest --output-on-failure -j "$jobs")
[ "$seconds" -gt 0 ] || exit 0

export UBSAN_OPTIONS=print_stacktrace=1
mkdir -p "$build/logs" "$build/artifacts"
passed=0
failed=0
summary=""
for source in "$root"/fuzz/*_fuzzer.cpp; do
  target=$(basename "$source" _fuzzer.cpp)
  log="$build/logs/$target.log"
  mkdir -p "$build/corpus/$target"
  dict=
  if [ -f "$root/fuzz/$target.dict" ]; then dict="-dict=$root/fuzz/$target.dict"; fi
  echo "fuzz: $target for $seconds s"
  if "$build/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 $dict \
      -artifact_prefix="$build/artifacts/$target-" \
      "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    passed=$((passed + 1))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    reach=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*\(cov: [0-9]* ft: [0-9]* corp: [^ ]*\).*/\1/p' "$log")
    summary="$summary$target: $runs runs in $seconds s ($reach)
"
  else
    failed=$((failed + 1))
    summary="$summary$target: FAILED, see $log
"
    grep -E -A4 'property failed|ERROR: |runtime error' "$log" | head -20 || true
    ls "$build/artifacts/$target-"* 2>/dev/null || true
  fi
done
printf '%s' "$summary"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
