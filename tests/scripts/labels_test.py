#!/usr/bin/env python3
"""Every ctest test of the build tree is in exactly one area and one tier:
`ctest -L AREA` for each area's label, together, select every test once, and
so do `ctest -L TIER` for the tiers' labels.

Usage: labels_test.py --ctest CTEST --build BUILD_DIR
"""
import argparse
import json
import subprocess
import sys
import unittest

ARGS = None
# The tiers by what a test needs: `unit`, no prefix copy of its own (a native
# case, a script that starts no Windows program, or a case in its area's
# shared prefix); `sample`, a run too long for `make test`, which `make
# fault-sample` makes; `system`, all the others.
TIERS = ("unit", "system", "sample")


def listed(*selection):
    """The tests `ctest -N` lists with the given selection, with their labels."""
    run = subprocess.run([ARGS.ctest, "--show-only=json-v1", *selection], cwd=ARGS.build,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, timeout=600, check=True)
    tests = {}
    for test in json.loads(run.stdout)["tests"]:
        labels = [p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"]
        tests[test["name"]] = labels[0] if labels else []
    return tests


def split(labels):
    """The area labels and the tier labels among a test's labels."""
    return [l for l in labels if l not in TIERS], [l for l in labels if l in TIERS]


def selected_once(everything, kinds):
    """For each label in `kinds`, `ctest -L label`: the tests that more than
    one of them selects, and those that none selects."""
    seen = {}
    for kind in kinds:
        # -FA: without the fixtures' tests that a selected test pulls in
        # (the keeper of ready copies serves every area's system cases).
        for name in listed("-L", kind, "-FA", ".*"):
            seen.setdefault(name, []).append(kind)
    twice = {name: found for name, found in seen.items() if len(found) > 1}
    return twice, sorted(set(everything) - set(seen))


class LabelsTest(unittest.TestCase):
    def test_each_test_is_in_exactly_one_area_and_one_tier(self):
        everything = listed()
        self.assertTrue(everything)
        for name, labels in sorted(everything.items()):
            with self.subTest(name):
                areas, tiers = split(labels)
                self.assertEqual(len(areas), 1, f"{name} has the area labels {areas}")
                self.assertEqual(len(tiers), 1, f"{name} has the tier labels {tiers}")

        # -L takes a regular expression: one area's label must not select
        # another area's tests, nor a tier's label another tier's.
        areas = sorted({area for labels in everything.values() for area in split(labels)[0]})
        for kinds, what in ((areas, "area"), (TIERS, "tier")):
            with self.subTest(what):
                twice, none = selected_once(everything, kinds)
                self.assertEqual(twice, {}, f"tests that more than one {what}'s -L selects")
                self.assertEqual(none, [], f"tests that no {what}'s -L selects")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
