#!/bin/sh
# Runs a Windows program under Wine in the test prefix of the build tree.
# KIVO_WINEPREFIX may point elsewhere; the default is <build>/wineprefix,
# found from the program's own folder.
set -e
if [ -z "$KIVO_WINEPREFIX" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  KIVO_WINEPREFIX="$dir/wineprefix"
fi
export WINEPREFIX="$KIVO_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY
exec wine "$@"
