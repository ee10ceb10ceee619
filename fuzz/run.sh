#!/bin/sh
# Native fuzzing: installs what is missing, builds the targets with clang,
# libFuzzer, ASan and UBSan into their own tree, replays the committed
# corpus with the plain sanitizer build, then runs each fuzzer for SECONDS
# (0: replay only), JOBS of them at a time.  Usage: fuzz/run.sh [SECONDS]
# FUZZ_BUILD picks the build tree (default build-fuzz).  Inputs that a run
# finds go to FUZZ_BUILD/corpus/<target>, so the committed corpus stays as
# it is; a failing input is kept as FUZZ_BUILD/artifacts/<target>-crash-*.
# A target with a dictionary (fuzz/<target>.dict) gets it.  JOBS bounds the
# build's, the replay's and the fuzzers' parallel jobs (default: every
# processor).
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

# One target for SECONDS; its line for the summary goes to logs/<target>.result.
fuzz_target() {
  target=$1
  log="$build/logs/$target.log"
  mkdir -p "$build/corpus/$target"
  dict=
  if [ -f "$root/fuzz/$target.dict" ]; then dict="-dict=$root/fuzz/$target.dict"; fi
  if "$build/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 $dict \
      -artifact_prefix="$build/artifacts/$target-" \
      "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    reach=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*\(cov: [0-9]* ft: [0-9]* corp: [^ ]*\).*/\1/p' "$log")
    echo "$target: $runs runs in $seconds s ($reach)" >"$build/logs/$target.result"
  else
    echo "$target: FAILED, see $log" >"$build/logs/$target.result"
  fi
}

# JOBS targets at a time, each on one processor.
targets=
for source in "$root"/fuzz/*_fuzzer.cpp; do targets="$targets $(basename "$source" _fuzzer.cpp)"; done
running=0
for target in $targets; do
  echo "fuzz: $target for $seconds s"
  rm -f "$build/logs/$target.result"
  fuzz_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait; running=0; fi
done
wait

passed=0
failed=0
for target in $targets; do
  line=$(cat "$build/logs/$target.result" 2>/dev/null || echo "$target: FAILED, no result")
  echo "$line"
  case $line in
    *": FAILED"*)
      failed=$((failed + 1))
      grep -E -A4 'property failed|ERROR: |runtime error' "$build/logs/$target.log" | head -20 || true
      ls "$build/artifacts/$target-"* 2>/dev/null || true ;;
    *) passed=$((passed + 1)) ;;
  esac
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
