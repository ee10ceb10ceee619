#!/bin/sh
# Makes (once) the sandbox Wine prefix of a build tree and keeps one
# wineserver alive for it.  Usage: wineprefix.sh PREFIX [start|stop]
set -e
prefix=$1
action=${2:-start}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ "$action" = stop ]; then
  [ -d "$prefix" ] && wineserver -k 2>/dev/null || true
  exit 0
fi
if [ ! -f "$prefix/.kivo-ready" ]; then
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  wineboot -i >/dev/null 2>&1
  # The null graphics driver lets message boxes exist as real windows
  # without an X server, so tests can read and answer them.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
  touch "$prefix/.kivo-ready"
fi
# wineboot links the user's Desktop, Documents and the like to the Linux
# home, which every prefix on the machine shares; tests put the client's
# shortcut on the desktop, so each prefix gets folders of its own.
for link in "$prefix"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm "$link" && mkdir "$link"
  fi
done
# Already running (another make target of this tree) is fine.
wineserver -p 2>/dev/null || true
# Wine's own services start with the first program of a session and inherit
# its output; start them here, so they never hold a test runner's pipes.
wine cmd /c exit </dev/null >/dev/null 2>&1
