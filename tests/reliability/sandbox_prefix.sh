#!/bin/sh
# The sandbox prefix of the reliability tests: a copy of the build tree's
# prefix with a wineserver of its own, so that whole uninstalls, deliberate
# faults and hostile settings never touch the prefix that the other tests
# share, and nothing the other tests do shows in a before-and-after picture.
#   sandbox_prefix.sh setup SOURCE_PREFIX SANDBOX_PREFIX
#   sandbox_prefix.sh stop SANDBOX_PREFIX      (stops its wineserver, removes it)
set -e
action=$1
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

if [ "$action" = stop ]; then
  sandbox=$2
  # The next run makes a fresh copy; this one would only take up disk space.
  if [ -d "$sandbox" ]; then
    WINEPREFIX="$sandbox" wineserver -k >/dev/null 2>&1 || true
    chattr -R -i "$sandbox/drive_c" >/dev/null 2>&1 || true
    rm -rf "$sandbox"
  fi
  exit 0
fi

source=$2
sandbox=$3
# The source prefix is made as for any test, when it is not there yet.
if [ ! -f "$source/.kivo-ready" ]; then
  sh "$here/../../scripts/wineprefix.sh" "$source" start >/dev/null 2>&1 </dev/null
fi
if [ -d "$sandbox" ]; then
  WINEPREFIX="$sandbox" wineserver -k >/dev/null 2>&1 || true
  # A test that stopped half-way may have left a file immutable.
  chattr -R -i "$sandbox/drive_c" >/dev/null 2>&1 || true
  rm -rf "$sandbox"
fi
mkdir -p "$(dirname "$sandbox")"
cp -a "$source" "$sandbox"
# wineboot links the user's Desktop, Documents and the like to the Linux
# home folder; an uninstall must only ever reach folders of the sandbox.
for link in "$sandbox"/drive_c/users/*/* "$sandbox"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/*; do
  if [ -L "$link" ]; then
    rm "$link" && mkdir "$link"
  fi
done
export WINEPREFIX="$sandbox"
wineserver -p >/dev/null 2>&1 </dev/null
# A crashing program must end with its exception code at once instead of
# waiting in Wine's crash dialog, so that a test sees the crash.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  >/dev/null 2>&1 </dev/null
# Wine's own services start with the first program; started here, they never
# hold the pipes of a test runner.
wine cmd /c exit </dev/null >/dev/null 2>&1
