#!/bin/sh
# Runs a Windows program under Wine, never in the user's ~/.wine.
#   KIVO_PREFIX_COPIES=DIR (every test case; kivo_add_test sets it): in a
#     fresh copy of the build tree's prefix, made in DIR, with a wineserver
#     of its own.  The server is stopped and the copy removed when the
#     program ends, so test cases never see each other's registry, folders,
#     mutexes or pending renames, and run side by side.  Where the keeper of
#     scripts/prefix_pool.py runs for DIR, the case takes one of the copies
#     it holds ready, whose session is already up, instead of making one.
#   KIVO_SHARED_PREFIX=DIR (the unit tier's cases, which change no state of
#     the prefix; kivo_add_test TIER unit sets it): in DIR, a copy that all
#     the area's cases share, made once by
#       wine-run.sh --start-shared-prefix DIR
#     and removed by --stop-shared-prefix DIR (ctest's fixture around them).
#   --pool-copy DIR (the keeper): makes a copy in DIR, starts its session
#     and marks it ready for a case to take.
#   KIVO_X11_DISPLAY=:N, with KIVO_PREFIX_COPIES (pictures,
#     scripts/screenshots.py): the copy draws with Wine's X11 driver on that
#     X display, as a user's screen shows it, instead of the null driver.
#   KIVO_WINEPREFIX=DIR: in that prefix (benchmarks, demo).
#   Otherwise only a listing of a test program's cases (--gtest_list_tests,
#   as ctest asks for them), in the build tree's prefix, <build>/wineprefix,
#   found from the program's own folder.  Anything else is refused there:
#   whatever it leaves in that prefix, every later copy would start from.
set -e
# Each case pays for every process this script starts before its program,
# so what the shell can do itself it does.
case $0 in
  */*) scripts=${0%/*}/../scripts ;;
  *) scripts=../scripts ;;
esac
prefix_script="$scripts/wineprefix.sh"
# The launcher runs as the reaper of the programs it leaves behind, so that
# the copy's server sees their ends at once when it is stopped
# (scripts/reaper.py), by the interpreter KIVO_PYTHON names (ctest gives the
# cases the one found when the tree was configured).
if [ -z "$KIVO_REAPED" ]; then
  KIVO_REAPED=1 exec "${KIVO_PYTHON:-python3}" -S "$scripts/reaper.py" sh "$0" "$@"
fi
unset KIVO_REAPED
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine's menu builder stays enabled: its run at a session's start is what
# starts the desktop there, before the case.  Without it, the first window
# of a case starts the desktop, which inherits the case's output and holds
# it open for as long as the prefix runs.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# KIVO_NATIVE_FIRST names DLLs that Wine is to look up the way Windows looks
# up a DLL that is not a known one, the program's folder first (tests of
# planted DLLs).  Wine takes the overrides from the Linux environment: a
# test program that sets them in its own environment changes nothing for
# the programs it starts.  Only the case's programs take them: Wine's
# services, started with the session, load nothing from a program's folder,
# so a session started without them serves such a case as well.
session_overrides=$WINEDLLOVERRIDES
if [ -n "$KIVO_NATIVE_FIRST" ]; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$KIVO_NATIVE_FIRST=n,b"
fi
unset DISPLAY

# The build tree's prefix of the program or folder $1, in `master`.
find_build_prefix() {
  case $1 in
    /*) dir=${1%/*} ;;
    *) dir=$(cd "$(dirname "$1")" && pwd) ;;
  esac
  while [ -n "$dir" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=${dir%/*}; done
  if [ -z "$dir" ]; then
    echo "wine-run.sh: $1 is in no build tree, so there is no prefix to run it in; set KIVO_WINEPREFIX" >&2
    exit 2
  fi
  master=$dir/wineprefix
}

# Whether the arguments after the program ask GoogleTest only to list its
# cases (it then runs none).
lists_cases() {
  shift
  for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && return 0
  done
  return 1
}

# The shared prefix's start and stop, and the keeper's copies: the build
# prefix is found from the shared copy's folder or the copies' folder.
shared_action=
case ${1:-} in
  --start-shared-prefix|--stop-shared-prefix)
    shared_action=$1
    shared=$2
    mkdir -p "$(dirname "$shared")"
    set -- "$shared" ;;
  --pool-copy)
    shared_action=$1
    pool=$2
    mkdir -p "$pool"
    set -- "$pool" ;;
esac

if [ -z "$KIVO_PREFIX_COPIES" ] && [ -z "$shared_action" ] && [ -n "$KIVO_WINEPREFIX" ]; then
  export WINEPREFIX="$KIVO_WINEPREFIX"
  exec wine "$@"
fi

find_build_prefix "$1"
if [ -z "$KIVO_PREFIX_COPIES" ] && [ -z "$shared_action" ] && ! lists_cases "$@"; then
  build=${master%/*}
  echo "wine-run.sh: not running $1 in the build prefix $master itself:" \
    "every later test case would start from what it leaves there." >&2
  echo "  One case: cd $build && ctest -R '<Suite.Case>' --output-on-failure" >&2
  echo "  Arguments of your own, in a fresh copy: KIVO_PREFIX_COPIES=$build/prefixes $0 $1 ..." >&2
  exit 2
fi
# Made once, by whichever test case (or listing) comes first; its mark,
# written last, is newer than the script that made it unless that changed.
if [ ! "$master/.kivo-ready" -nt "$prefix_script" ]; then
  flock "$master.lock" sh "$prefix_script" "$master" make
fi
if [ -z "$KIVO_PREFIX_COPIES" ] && [ -z "$shared_action" ]; then
  export WINEPREFIX="$master"
  exec wine "$@"
fi

[ -z "$KIVO_PREFIX_COPIES" ] || [ -d "$KIVO_PREFIX_COPIES" ] || mkdir -p "$KIVO_PREFIX_COPIES"
copy=
# A copy of the keeper's goes back to it, which removes it after the case;
# without the keeper, the case removes it.
remove_copy() {
  exec 3>&-
  if [ -n "$copy" ] && [ -f "$copy/.taken" ]; then
    mv "$copy/.taken" "$copy/.done"
    if [ -f "$KIVO_PREFIX_COPIES/.pool.pid" ] || ! mv "$copy/.done" "$copy/.removing" 2>/dev/null; then
      copy=
    fi
  fi
  [ -z "$copy" ] || sh "$prefix_script" "$copy" remove
  copy=
}
trap remove_copy EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Hard links for the Windows tree, which only Wine's set-up writes.  Real
# copies of all that is written in place: the registry hives and the other
# files at the top (Wine rewrites them), the .ini files, and the user and
# ProgramData folders that the tests and the programs under test work in.
# (Creating, deleting and renaming files is safe on a hard-linked tree;
# writing into a shared file, or changing its attributes, would change the
# build prefix too.)
make_copy() {
  copy=$1
  cp -al "$master/drive_c" "$copy/drive_c"
  cp -a "$master/dosdevices" "$copy/"
  for file in "$master"/* "$master"/.[!.]*; do
    [ -f "$file" ] && cp -p "$file" "$copy/"
  done
  for file in "$master"/drive_c/windows/*.ini; do
    cp -p --remove-destination "$file" "$copy/drive_c/windows/"
  done
  rm -rf "$copy/drive_c/users" "$copy/drive_c/ProgramData"
  cp -a "$master/drive_c/users" "$master/drive_c/ProgramData" "$copy/drive_c/"
  export WINEPREFIX="$copy"
}

# Wine reads the graphics driver when a session starts, so the copy is
# switched before its session.  No window manager runs on the display, so
# Wine frames the windows itself; the caption buttons and the text of its
# boxes need Marlett and Tahoma (Debian's fonts-wine), which Wine looks for
# only in the prefix's Fonts folder.
use_x11_display() {
  for font in marlett.ttf tahoma.ttf tahomabd.ttf; do
    cp --remove-destination "/usr/share/wine/fonts/$font" "$copy/drive_c/windows/Fonts/"
  done
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
  wineserver -k
  wineserver -w
  export DISPLAY="$1"
}

# Wine's own services and the desktop start with the first program in a
# prefix and inherit its output; the server ends a few seconds after the
# last program, and a desktop a second after the last program that used it
# (its next start rewrites the display's entries in the registry).  A
# command interpreter that reads a pipe until the server is stopped starts
# them before the test and keeps them up until it ends, so the test sees
# neither their start nor their writes, and its pipes stay its own.
start_session() {
  mkfifo "$copy/.session"
  wine cmd <"$copy/.session" >"$copy/.session.log" 2>&1 &
  exec 3>"$copy/.session"
  echo 'set /a 6*7' >&3
  wait_for_session
}

# The shared prefix's session outlives the script that starts it: its
# interpreter holds the pipe open for reading and writing, so it never sees
# the pipe's end and waits until the prefix's server is stopped.
start_shared_session() {
  mkfifo "$copy/.session"
  wine cmd <>"$copy/.session" >"$copy/.session.log" 2>&1 &
  echo 'set /a 6*7' >"$copy/.session"
  wait_for_session
}

wait_for_session() {
  tries=0
  until grep -q 42 "$copy/.session.log"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 1200 ]; then
      echo "wine-run.sh: the prefix copy did not start" >&2
      exit 1
    fi
    sleep 0.05
  done
}

# Runs the program; a Wine that died of SIGSEGV (see below) runs it once
# more, after `again` (the fresh start it needs), `where` it says.
run_program() {
  again=$1
  where=$2
  shift 2
  status=0
  wine "$@" 3>&- || status=$?
  # Under a full parallel load, Wine's own code now and then dies of SIGSEGV
  # in a thread it is tearing down, after the test itself has ended.  A
  # fault of the program under test never shows that way: Wine turns it
  # into a Windows exception, and the exit code is its status.  The shell
  # sees only the status's low byte, so other values above 128 may be such
  # a status (0xC0000094, a division by zero, shows as 148); 139 is no
  # common one.  Such a case runs once more and says so.
  if [ "$status" -eq 139 ]; then
    echo "wine-run.sh: Wine died of signal $((status - 128)) running $1; once more $where" >&2
    $again
    status=0
    wine "$@" 3>&- || status=$?
  fi
  return 0
}

if [ "$shared_action" = --pool-copy ]; then
  make_copy "$(mktemp -d "$pool/pool.XXXXXX")"
  start_shared_session
  # The DLL overrides the session was started with: a case that asks for
  # other ones than these makes a copy of its own.
  echo "$session_overrides" >"$copy/.ready.new"
  mv "$copy/.ready.new" "$copy/.ready"
  copy=
  exit 0
fi

if [ -n "$shared_action" ]; then
  # Whatever a run that was stopped half-way left goes first.
  sh "$prefix_script" "$shared" remove
  [ "$shared_action" = --stop-shared-prefix ] && exit 0
  mkdir "$shared"
  make_copy "$shared"
  start_shared_session
  copy=
  exit 0
fi

if [ -n "$KIVO_SHARED_PREFIX" ]; then
  if [ ! -p "$KIVO_SHARED_PREFIX/.session" ]; then
    echo "wine-run.sh: the shared prefix $KIVO_SHARED_PREFIX is not started" \
      "(ctest starts it before the cases that need it)" >&2
    exit 2
  fi
  export WINEPREFIX="$KIVO_SHARED_PREFIX"
  run_program true "in the shared prefix" "$@"
  exit "$status"
fi

# One of the keeper's ready copies, taken by renaming its mark: of cases
# that try the same copy at once, one rename succeeds.
take_ready_copy() {
  for ready in "$KIVO_PREFIX_COPIES"/pool.*/.ready; do
    { read -r overrides <"$ready"; } 2>/dev/null || continue
    [ "$overrides" = "$session_overrides" ] || continue
    if mv "$ready" "${ready%/.ready}/.taken" 2>/dev/null; then
      copy=${ready%/.ready}
      export WINEPREFIX="$copy"
      return 0
    fi
  done
  return 1
}

# A copy of the keeper's where one is ready, else one of the case's own.  A
# case that draws with X11 needs a session started for it.
fresh_copy() {
  [ -z "$KIVO_X11_DISPLAY" ] && take_ready_copy && return 0
  make_copy "$(mktemp -d "$KIVO_PREFIX_COPIES/$(basename "$program" .exe).XXXXXX")"
  [ -z "$KIVO_X11_DISPLAY" ] || use_x11_display "$KIVO_X11_DISPLAY"
  start_session
}

again_in_a_fresh_copy() {
  remove_copy
  fresh_copy
}

program=$1
fresh_copy
run_program again_in_a_fresh_copy "in a fresh copy" "$@"
exit "$status"
