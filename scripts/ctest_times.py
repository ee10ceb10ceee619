#!/usr/bin/env python3
"""The time each ctest test took, summed up: how many tests, the median,
and the sum and median per label (areas and tiers).

Usage: ctest_times.py BUILD_DIR [--ctest CTEST]
       ctest_times.py --cost COST_DATA --listing LISTING_JSON

The times are ctest's own, from BUILD_DIR/Testing/Temporary/CTestCostData.txt,
where ctest keeps each test's mean time over the runs it has seen: remove
that file before a run to get that run's times alone (ctest then also
starts the tests in its own order, as on a clean clone).  The labels come
from `ctest --show-only=json-v1` in BUILD_DIR.  Copies of both files, kept
from another run or tree, may be given instead.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def cost_data(path):
    """{test name: seconds} from ctest's cost data (its lines are "name runs
    seconds"; the list of failed tests follows a line of "---")."""
    times = {}
    with open(path) as data:
        for line in data:
            if line.startswith("---"):
                break
            name, _runs, seconds = line.rsplit(" ", 2)
            times[name] = float(seconds)
    return times


def listing(build, ctest):
    return subprocess.run([ctest, "--show-only=json-v1"], cwd=build, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, text=True, check=True).stdout


def labels(text):
    """{test name: its labels} from ctest's json listing."""
    found = {}
    for test in json.loads(text)["tests"]:
        values = [p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"]
        found[test["name"]] = values[0] if values else []
    return found


def report(times, labelled):
    """The lines of the summary."""
    missing = sorted(set(labelled) - set(times))
    lines = [f"{len(times)} tests timed, median {statistics.median(times.values()):.2f} s, "
             f"sum {sum(times.values()):.1f} s"]
    if missing:
        lines.append(f"{len(missing)} listed tests without a time (not run since the cost data began)")
    by_label = {}
    for name, seconds in times.items():
        for label in labelled.get(name, ["(no label)"]):
            by_label.setdefault(label, []).append(seconds)
    lines.append("label: tests, sum, median")
    for label, values in sorted(by_label.items()):
        lines.append(f"  {label}: {len(values)}, {sum(values):.1f} s, {statistics.median(values):.2f} s")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?")
    parser.add_argument("--ctest", default="ctest")
    parser.add_argument("--cost")
    parser.add_argument("--listing")
    args = parser.parse_args()
    if not args.build and not (args.cost and args.listing):
        parser.error("a build tree, or both --cost and --listing")
    cost = args.cost or os.path.join(args.build, "Testing", "Temporary", "CTestCostData.txt")
    if args.listing:
        with open(args.listing) as text:
            listed = text.read()
    else:
        listed = listing(args.build, args.ctest)
    print("\n".join(report(cost_data(cost), labels(listed))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
