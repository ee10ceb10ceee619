#!/usr/bin/env python3
"""Runs a command as the reaper of the processes it leaves behind.

Usage: reaper.py COMMAND [ARG...]

Wine starts every Windows program as an orphan, whose end is seen only once
its parent reaps it.  An orphan's parent is the system's init process, which
on some machines reaps only every second or so; a wineserver told to stop
waits for its programs' ends, half a second at most, and then kills them.
As a child subreaper (Linux's PR_SET_CHILD_SUBREAPER), this process becomes
the parent of the orphans of its command instead, and reaps each at once.

The exit status is the command's; an interrupt, a hang-up or a terminate
sent to this process is passed on to the command, so that its own traps
clean up.  Where the system has no subreapers the command runs as it is.
"""
import ctypes
import os
import signal
import sys

PR_SET_CHILD_SUBREAPER = 36
FORWARDED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def become_subreaper():
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    if not become_subreaper():
        os.execvp(command[0], command)
    child = os.fork()
    if child == 0:
        os.execvp(command[0], command)
    for number in FORWARDED:
        signal.signal(number, lambda received, _frame: os.kill(child, received))
    while True:
        try:
            pid, status = os.wait()
        except ChildProcessError:
            sys.exit(1)
        if pid == child:
            sys.exit(os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


if __name__ == "__main__":
    main()
