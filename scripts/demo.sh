#!/bin/sh
# Runs the demo program (tests/demo) in the prefix that KIVO_WINEPREFIX
# names, the demo's own (the Makefile starts it).
# Usage: demo.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$build/demo/kivo_demo.exe"
if [ ! -f "$demo" ]; then
  echo "demo: $demo is missing; run 'make build' first" >&2
  exit 1
fi
exec sh "$root/cmake/wine-run.sh" "$demo"
