#!/bin/sh
# The Wine prefix of a build tree (or of the benchmarks), made once.
#   wineprefix.sh PREFIX make    makes it when it is missing or out of date
#   wineprefix.sh PREFIX start   makes it, keeps one wineserver alive for it
#   wineprefix.sh PREFIX stop    stops its wineserver
#   wineprefix.sh PREFIX remove  stops its wineserver and removes it
# The tests never run in it: each test case runs in a copy of its own
# (cmake/wine-run.sh), so what it holds is what the copies start from.
set -e
prefix=$1
action=${2:-start}
# Bumped whenever what a made prefix holds changes, so that older ones are
# made again.
version=3
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Whether a process has ended: gone, or a zombie that nobody has reaped
# yet (on some machines the init process reaps orphans only every second
# or so, and every Wine process here is an orphan).
ended() {
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}

# Waits for `ended`, 10 s at most: a process number that a new process took
# meanwhile must not keep the removal waiting.
wait_ended() {
  tries=0
  until ended "$1" || [ "$tries" -ge 2000 ]; do
    sleep 0.005
    tries=$((tries + 1))
  done
}

# Ends the prefix's Wine processes and then its server, for a prefix that
# goes: its registry need not be written out.  `wineserver -k` asks the
# server to end them, which gives each half a second before it kills it,
# and then polls the server for another quarter of a second; the processes
# that name the prefix in their environment (the server, Wine's services,
# the programs and what they started with the environment they were given)
# are killed at once instead.  The server too: an interrupt would make it
# write the registry's hives out first, megabytes for a folder about to go.
# A process started with an environment of its own ends as the server's
# connection closes.
end_processes() {
  server=
  programs=
  for environ in $(grep -lzx "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
      */wineserver*) server=$pid ;;
      */wine*) programs="$programs $pid" ;;
    esac
  done
  [ -z "$programs" ] || kill -KILL $programs 2>/dev/null || true
  for pid in $programs; do wait_ended "$pid"; done
  if [ -z "$server" ]; then
    # None found by its environment: the prefix was named otherwise.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    return 0
  fi
  kill -KILL "$server" 2>/dev/null || true
  wait_ended "$server"
}

if [ "$action" = stop ]; then
  [ -d "$prefix" ] || exit 0
  wineserver -k 2>/dev/null || true
  exit 0
fi
if [ "$action" = remove ]; then
  [ -d "$prefix" ] || exit 0
  # The server must be gone before its prefix: a prefix made later on the
  # same inode would otherwise reach it.
  end_processes
  # A test stopped half-way may have left a file immutable.
  rm -rf "$prefix" 2>/dev/null || { chattr -R -i "$prefix" 2>/dev/null; rm -rf "$prefix"; }
  exit 0
fi
if [ "$(cat "$prefix/.kivo-ready" 2>/dev/null)" != "$version" ]; then
  [ -d "$prefix" ] && wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  wineboot -i >/dev/null 2>&1 </dev/null
  # The null graphics driver lets message boxes exist as real windows
  # without an X server, so tests can read and answer them.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  # A crashing program must end with its exception code at once instead of
  # waiting in Wine's crash dialog, so that a test sees the crash.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
  # Each session starts the services set to start with the system.  These
  # four serve devices, networks and the event log, which nothing here
  # uses, and cost every prefix copy's session about a quarter of its start;
  # they stay installed, to be started when a program asks for one.
  for service in PlugPlay Eventlog NDIS nsiproxy; do
    wine reg add "HKLM\\System\\CurrentControlSet\\Services\\$service" /v Start /t REG_DWORD /d 3 /f \
      >/dev/null 2>&1 </dev/null
  done
  # wineboot links the user's Desktop, Documents and the like to the Linux
  # home, which every prefix on the machine shares; tests put the client's
  # shortcut on the desktop and remove the client's folders, so the prefix
  # gets folders of its own.
  for link in "$prefix"/drive_c/users/*/* "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/*; do
    if [ -L "$link" ]; then
      rm "$link" && mkdir "$link"
    fi
  done
  # Stopping the server writes the registry hives out, ready to be copied.
  wineserver -k 2>/dev/null || true
  wineserver -w
  echo "$version" > "$prefix/.kivo-ready"
fi
[ "$action" = make ] && exit 0
# Already running (another make target of this tree) is fine.
wineserver -p 2>/dev/null || true
# Wine's own services start with the first program of a session and inherit
# its output; start them here, so they never hold a caller's pipes.
wine cmd /c exit </dev/null >/dev/null 2>&1
