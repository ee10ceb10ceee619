#!/bin/sh
# Builds the two programs twice from copies of this source tree, in scratch
# folders of different names and depths and with a different clock, time
# zone, locale and SOURCE_DATE_EPOCH, and compares the results byte for byte.
# Prints the SHA-256 of each program; fails on any difference.
#   check_reproducible.sh SCRATCH_DIR [JOBS]
set -e
scratch=$1
jobs=${2:-$(nproc)}
top=$(cd "$(dirname "$0")/.." && pwd)
programs="kivoRestarter.exe kivoUninstall.exe"

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
first=$scratch/one
second=$scratch/second-build/at/another-depth

# The files a clone holds: tracked ones and new ones not yet committed, not
# the ignored build trees.
copy_sources() {
  mkdir -p "$dir/src"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 cp --parents -t "$dir/src")
  else
    (cd "$top" && tar cf - --exclude=./build* --exclude=./dist . ) | (cd "$dir/src" && tar xf -)
  fi
}

# build DIR [COMMAND PREFIX...]: the prefix (env, faketime) runs the build.
build() {
  dir=$1
  shift
  copy_sources "$dir"
  "$@" cmake -S "$dir/src" -B "$dir/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake \
    -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF \
    -DKIVO_DIST_DIR="$dir/dist" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
  "$@" cmake --build "$dir/build" -j "$jobs" --target kivoUninstall kivoRestarter \
    >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }
}

# The second build runs on another day (a clock a year and a day ahead),
# where faketime is there to give one.
later=""
if command -v faketime >/dev/null 2>&1; then
  later="faketime -f +366d"
else
  echo "check-reproducible: no faketime, both builds run on today's date" >&2
fi

build "$first" env
build "$second" env SOURCE_DATE_EPOCH=86400 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 $later

status=0
for program in $programs; do
  if cmp -s "$first/dist/$program" "$second/dist/$program"; then
    (cd "$first/dist" && sha256sum "$program")
  else
    echo "check-reproducible: $program differs between the two builds:" >&2
    cmp -l "$first/dist/$program" "$second/dist/$program" | head -n 8 >&2 || true
    status=1
  fi
done
[ $status -eq 0 ] && echo "check-reproducible: both builds are byte-identical"
exit $status
