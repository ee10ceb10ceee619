#!/usr/bin/env python3
"""Keeps prefix copies ready for the test cases, each with its session up.

Usage: prefix_pool.py start COPIES [--size N]
       prefix_pool.py stop COPIES

Most of what a test case's copy of the build prefix costs comes before the
case runs: Wine's server, services and desktop start with the copy's
session, about 0.5 s.  `start` leaves a keeper running that makes copies in
COPIES ahead of the cases, the way the launcher (cmake/wine-run.sh
--pool-copy) makes one, and starts each one's session.  A copy serves one
case, and its marks say where it is, each moved to the next by a rename, so
that of all who try at once one succeeds: `.ready` (its session is up),
`.taken` (a case runs in it), `.done` (the case ended: the keeper removes
it, away from the case's time), `.removing`.  Where none is ready, a case
makes its own, as without a keeper; where the keeper is gone, a case removes
its copy itself.

The keeper holds N copies ready or starting (--size, else KIVO_PREFIX_POOL,
else the number of processors, 8 at most) and makes a new one for each that
is taken.  `start` returns once the first copy is ready.  `stop` ends the
keeper and removes the copies nobody took.  A keeper whose copies nobody
takes for IDLE_SECONDS stops by itself, so one that lost its `stop` (ctest
killed half-way) does not hold servers for ever.

The keeper is the reaper of the Wine processes it leaves behind (Linux's
PR_SET_CHILD_SUBREAPER, as scripts/reaper.py), so that a case's removal of
its copy sees them end at once.  Its output and its copies' go to
COPIES/.pool.log.
"""
import argparse
import glob
import os
import signal
import sys
import time

# The reaper's module is read from the sources, which get no byte code.
sys.dont_write_bytecode = True
from reaper import become_subreaper  # noqa: E402

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(SCRIPTS, "..", "cmake", "wine-run.sh")
WINEPREFIX_SCRIPT = os.path.join(SCRIPTS, "wineprefix.sh")
IDLE_SECONDS = 300
START_SECONDS = 120
STOP_SECONDS = 60
# Copies that fail to start one after another: the keeper gives up, and
# each case makes its own copy, whose failure says why.
FAILURES_IN_A_ROW = 3
POLL_SECONDS = 0.01


def pid_file(copies):
    return os.path.join(copies, ".pool.pid")


def start_time(pid):
    """The process's start, in clock ticks since boot, or None when it has
    ended (gone, or a zombie that nobody reaped yet): a pid with its start
    names one process, even once the pid is taken again."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if len(fields) < 20 or fields[0] == "Z" else fields[19]


def running_keeper(copies):
    """The keeper that runs for COPIES, as its pid and start, or None."""
    try:
        with open(pid_file(copies)) as f:
            pid, started = f.read().split()
    except (OSError, ValueError):
        return None
    return (int(pid), started) if start_time(pid) == started else None


def marked(copies, mark):
    """The copies in COPIES that carry the mark."""
    return [os.path.dirname(m) for m in glob.glob(os.path.join(copies, "pool.*", mark))]


def claim(copy, mark, new_mark):
    """Moves the copy from one mark to another; of all who try at once, one
    succeeds."""
    try:
        os.rename(os.path.join(copy, mark), os.path.join(copy, new_mark))
        return True
    except FileNotFoundError:
        return False


def spawn(command, log):
    """Starts the command with its output in the log; its pid."""
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(log, 1)
            os.dup2(log, 2)
            os.execvpe(command[0], command, dict(os.environ, KIVO_REAPED="1"))
        finally:
            os._exit(127)
    return pid


class Keeper:
    def __init__(self, copies, size, log):
        self.copies = copies
        self.size = size
        self.log = log
        self.starters = set()
        self.removers = set()
        self.failures = 0
        self.stopping = False

    def say(self, text):
        os.write(self.log, f"prefix_pool: {text}\n".encode())

    def reap(self):
        """Reaps every ended child and orphan; counts the starters' ends."""
        while True:
            try:
                pid, status = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            self.removers.discard(pid)
            if pid in self.starters:
                self.starters.discard(pid)
                if os.waitstatus_to_exitcode(status) == 0:
                    self.failures = 0
                else:
                    self.failures += 1
                    self.say(f"a copy did not start (status {status})")

    def remove(self, copies):
        for copy in copies:
            self.removers.add(spawn(["sh", WINEPREFIX_SCRIPT, copy, "remove"], self.log))

    def claimed(self, mark):
        return [copy for copy in marked(self.copies, mark) if claim(copy, mark, ".removing")]

    def run(self):
        signal.signal(signal.SIGTERM, self.stop)
        signal.signal(signal.SIGINT, self.stop)
        last_use = time.monotonic()
        me = running_keeper(self.copies)
        while not self.stopping and self.failures < FAILURES_IN_A_ROW:
            if running_keeper(self.copies) != me:
                self.say("the pid file no longer names this keeper; stopping")
                break
            self.reap()
            done = self.claimed(".done")
            if done:
                last_use = time.monotonic()
                self.remove(done)
            if time.monotonic() - last_use > IDLE_SECONDS:
                self.say("no copy was used for a while; stopping")
                break
            ready = len(marked(self.copies, ".ready"))
            while ready + len(self.starters) < self.size:
                self.starters.add(spawn(["sh", WINE_RUN, "--pool-copy", self.copies], self.log))
            time.sleep(POLL_SECONDS)
        self.wind_down()

    def stop(self, _signum, _frame):
        self.stopping = True

    def wait(self, processes):
        deadline = time.monotonic() + STOP_SECONDS
        while processes and time.monotonic() < deadline:
            self.reap()
            time.sleep(POLL_SECONDS)

    def wind_down(self):
        """Lets the starters end, then removes every copy no case holds.
        Without the pid file a case that ends removes its copy itself; the
        second sweep takes what a case handed back as the file went."""
        try:
            os.unlink(pid_file(self.copies))
        except OSError:
            pass
        # A copy half made goes with its launcher, which removes it.
        for starter in self.starters:
            try:
                os.kill(starter, signal.SIGTERM)
            except ProcessLookupError:
                pass  # ended since the last reaping
        self.wait(self.starters)
        for _ in range(2):
            self.remove(self.claimed(".ready") + self.claimed(".done"))
            self.wait(self.removers)
            time.sleep(0.1)


def become_keeper(copies, size):
    """Detaches from the caller (its session, its output) and keeps copies
    until stopped; never returns."""
    os.setsid()
    if os.fork() != 0:
        os._exit(0)
    log = os.open(os.path.join(copies, ".pool.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    null = os.open(os.devnull, os.O_RDWR)
    os.dup2(null, 0)
    os.dup2(log, 1)
    os.dup2(log, 2)
    os.closerange(3, 256)
    log = 1
    # Without it the copies' removal waits for init's reaping; still right.
    become_subreaper()
    pid = os.getpid()
    with open(pid_file(copies) + ".new", "w") as f:
        f.write(f"{pid} {start_time(pid)}\n")
    os.replace(pid_file(copies) + ".new", pid_file(copies))
    try:
        Keeper(copies, size, log).run()
    finally:
        try:
            os.unlink(pid_file(copies))
        except OSError:
            pass
        os._exit(0)


def start(copies, size):
    os.makedirs(copies, exist_ok=True)
    if running_keeper(copies) is None:
        if os.fork() == 0:
            become_keeper(copies, size)
        os.wait()
    deadline = time.monotonic() + START_SECONDS
    seen = False
    while not marked(copies, ".ready"):
        running = running_keeper(copies) is not None
        seen = seen or running
        if time.monotonic() > deadline or (seen and not running):
            sys.exit(f"prefix_pool: no copy became ready in {copies}; see {copies}/.pool.log")
        time.sleep(POLL_SECONDS)
    return 0


def stop(copies):
    """Ends the keeper and waits for its end: it removes its copies first."""
    keeper = running_keeper(copies)
    if keeper is None:
        return 0
    pid, started = keeper
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + STOP_SECONDS + 30
    while start_time(pid) == started:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            sys.exit(f"prefix_pool: the keeper did not stop; killed it, see {copies}/.pool.log")
        time.sleep(POLL_SECONDS)
    return 0


def default_size():
    size = os.environ.get("KIVO_PREFIX_POOL", "")
    return int(size) if size.isdigit() else min(os.cpu_count() or 1, 8)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=("start", "stop"))
    parser.add_argument("copies")
    parser.add_argument("--size", type=int, default=None)
    args = parser.parse_args()
    copies = os.path.abspath(args.copies)
    if args.action == "start":
        size = args.size if args.size is not None else default_size()
        return start(copies, max(size, 1))
    return stop(copies)


if __name__ == "__main__":
    sys.exit(main())
