#!/usr/bin/env python3
"""The test launcher (cmake/wine-run.sh) runs nothing but a listing of cases
in the build tree's prefix itself, a case in a fresh copy of it, or in a
ready copy of the keeper's (scripts/prefix_pool.py) that serves no other
case, and a case of the unit tier in the shared copy only while that is
started; nothing of a copy runs once it is removed.

Usage: wine_run_test.py --wine-run cmake/wine-run.sh --program TEST_EXE
                        --prefix-copies DIR
TEST_EXE is a GoogleTest program of the build tree whose cases pass quickly.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
# Variables that choose the prefix: each row sets its own.
PREFIX_VARIABLES = ("KIVO_PREFIX_COPIES", "KIVO_WINEPREFIX", "KIVO_SHARED_PREFIX")


def launch(program, *arguments, **variables):
    env = {k: v for k, v in os.environ.items() if k not in PREFIX_VARIABLES}
    env.update(variables)
    return subprocess.run(["sh", ARGS.wine_run, program, *arguments], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)


def processes_in(folder):
    """The processes that run in a prefix inside folder: Wine gives each of
    them the prefix in its environment."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                variables = environ.read().split(b"\0")
        except OSError:
            continue
        if any(v.startswith(b"WINEPREFIX=" + os.fsencode(folder) + b"/") for v in variables):
            found.append(int(pid))
    return found


class BuildPrefixTest(unittest.TestCase):
    def test_only_a_listing_runs_in_the_build_prefix_itself(self):
        rows = [
            ("the whole program", (), 2, "not running"),
            ("one case", ("--gtest_filter=*",), 2, "not running"),
            ("the listing, as ctest asks for it", ("--gtest_list_tests",), 0, ""),
        ]
        for label, arguments, status, message in rows:
            with self.subTest(label):
                run = launch(ARGS.program, *arguments)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                self.assertIn(message, run.stderr)
                if status == 0:
                    self.assertIn("\n  ", run.stdout, "no case was listed")
                else:
                    self.assertNotIn("[==========]", run.stdout, "GoogleTest ran")

    def test_a_program_in_no_build_tree_is_refused(self):
        folder = tempfile.mkdtemp(prefix="wine_run_test.")
        try:
            program = os.path.join(folder, os.path.basename(ARGS.program))
            shutil.copy(ARGS.program, program)
            run = launch(program, "--gtest_list_tests")
            self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
            self.assertIn("in no build tree", run.stderr)
        finally:
            shutil.rmtree(folder)

    def test_a_case_runs_in_a_copy_that_goes_when_it_ends(self):
        os.makedirs(ARGS.prefix_copies, exist_ok=True)
        copies = tempfile.mkdtemp(prefix="wine_run_test.", dir=ARGS.prefix_copies)
        try:
            run = launch(ARGS.program, KIVO_PREFIX_COPIES=copies)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertIn("[  PASSED  ]", run.stdout)
            self.assertEqual(os.listdir(copies), [])
            self.assertEqual(processes_in(copies), [], "the copy's server or programs outlived it")
        finally:
            shutil.rmtree(copies)


class SharedPrefixTest(unittest.TestCase):
    def test_cases_share_the_prefix_from_its_start_to_its_stop(self):
        os.makedirs(ARGS.prefix_copies, exist_ok=True)
        copies = tempfile.mkdtemp(prefix="wine_run_test.", dir=ARGS.prefix_copies)
        shared = os.path.join(copies, "shared")
        try:
            run = launch(ARGS.program, KIVO_PREFIX_COPIES=copies, KIVO_SHARED_PREFIX=shared)
            self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
            self.assertIn("is not started", run.stderr)

            self.assertEqual(launch("--start-shared-prefix", shared).returncode, 0)
            for _ in range(2):
                run = launch(ARGS.program, KIVO_PREFIX_COPIES=copies, KIVO_SHARED_PREFIX=shared)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertIn("[  PASSED  ]", run.stdout)
                self.assertEqual(os.listdir(copies), ["shared"], "a case made a copy of its own")

            self.assertEqual(launch("--stop-shared-prefix", shared).returncode, 0)
            self.assertEqual(os.listdir(copies), [])
            self.assertEqual(processes_in(copies), [], "the shared copy's server or programs outlived it")
        finally:
            launch("--stop-shared-prefix", shared)
            shutil.rmtree(copies)


def ready_copies(copies):
    return sorted(c for c in os.listdir(copies) if os.path.exists(os.path.join(copies, c, ".ready")))


def keeper(action, copies, *arguments):
    pool = os.path.join(os.path.dirname(ARGS.wine_run), "..", "scripts", "prefix_pool.py")
    return subprocess.run([sys.executable, pool, action, copies, *arguments], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=180)


def wait_for(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class PrefixPoolTest(unittest.TestCase):
    """The keeper of ready copies (scripts/prefix_pool.py): each case takes
    a copy of its own, the keeper removes it after the case, and its stop
    leaves nothing running."""

    def setUp(self):
        os.makedirs(ARGS.prefix_copies, exist_ok=True)
        self.copies = tempfile.mkdtemp(prefix="prefix_pool_test.", dir=ARGS.prefix_copies)

    def tearDown(self):
        keeper("stop", self.copies)
        shutil.rmtree(self.copies)

    def start_keeper(self, size):
        started = keeper("start", self.copies, "--size", str(size))
        self.assertEqual(started.returncode, 0, started.stderr)
        self.assertTrue(wait_for(lambda: len(ready_copies(self.copies)) == size), "the keeper made no copies")
        return ready_copies(self.copies)

    def test_cases_at_once_each_take_a_ready_copy_of_their_own(self):
        rows = [
            ("one case", 1, {}),
            ("two cases at once", 2, {}),
            ("cases with DLLs looked up native-first", 2, {"KIVO_NATIVE_FIRST": "winmm"}),
        ]
        for label, cases, variables in rows:
            with self.subTest(label):
                ready = self.start_keeper(cases)
                with concurrent.futures.ThreadPoolExecutor(cases) as runner:
                    runs = list(runner.map(lambda _: launch(ARGS.program, KIVO_PREFIX_COPIES=self.copies,
                                                            **variables), range(cases)))
                for run in runs:
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertTrue(wait_for(lambda: not set(ready) & set(os.listdir(self.copies))),
                                f"the copies {ready} were not all taken and removed: {os.listdir(self.copies)}")
                self.assertEqual(keeper("stop", self.copies).returncode, 0)

    def test_the_stop_leaves_no_copy_and_nothing_running(self):
        self.start_keeper(2)
        self.assertEqual(keeper("stop", self.copies).returncode, 0)
        self.assertEqual([c for c in os.listdir(self.copies) if not c.startswith(".")], [])
        self.assertEqual(processes_in(self.copies), [], "a copy's server or programs outlived the keeper")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--wine-run", "--program", "--prefix-copies"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
