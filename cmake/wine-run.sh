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
# KIVO_NATIVE_FIRST names DLLs that Wine is to look up the way Windows looks
# up a DLL that is not a known one, the program's folder first (tests of
# planted DLLs).  Wine takes the overrides from the Linux environment: a
# test program that sets them in its own environment changes nothing for
# the programs it starts.
if [ -n "$KIVO_NATIVE_FIRST" ]; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$KIVO_NATIVE_FIRST=n,b"
fi
unset DISPLAY
exec wine "$@"
