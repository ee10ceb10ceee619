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
# Every program that starts in the build prefix creates the client's data and
# application folders, and tests there leave an empty client key behind, so
# what the copy holds of the client depends on which tests ran before it.
# The sandbox starts without any of it: the scenarios seed what they need.
for leftover in \
    "$sandbox"/drive_c/users/*/AppData/Roaming/Kivo \
    "$sandbox"/drive_c/users/*/AppData/Roaming/KivoInstall \
    "$sandbox"/drive_c/users/*/Desktop/Kivo.lnk \
    "$sandbox"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/Kivo \
    "$sandbox"/drive_c/ProgramData/Kivo \
    "$sandbox"/drive_c/ProgramData/Microsoft/Windows/"Start Menu"/Programs/Kivo \
    "$sandbox"/drive_c/"Program Files (x86)"/Kivo \
    "$sandbox"/drive_c/"Program Files"/Kivo; do
  rm -rf "$leftover"
done
export WINEPREFIX="$sandbox"
wineserver -p >/dev/null 2>&1 </dev/null
wine reg delete 'HKCU\Software\Kivo' /f >/dev/null 2>&1 </dev/null || true
wine reg delete 'HKLM\Software\Kivo' /f /reg:32 >/dev/null 2>&1 </dev/null || true
# A crashing program must end with its exception code at once instead of
# waiting in Wine's crash dialog, so that a test sees the crash.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  >/dev/null 2>&1 </dev/null
# Wine's own services start with the first program; started here, they never
# hold the pipes of a test runner.
wine cmd /c exit </dev/null >/dev/null 2>&1
