#!/usr/bin/env python3
"""Every ctest test of the build tree is in exactly one area: `ctest -L AREA`
for each area's label, together, select every test once.

Usage: labels_test.py --ctest CTEST --build BUILD_DIR
"""
import argparse
import json
import subprocess
import sys
import unittest

ARGS = None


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


class LabelsTest(unittest.TestCase):
    def test_each_test_is_in_exactly_one_area(self):
        everything = listed()
        self.assertTrue(everything)
        for name, labels in sorted(everything.items()):
            with self.subTest(name):
                self.assertEqual(len(labels), 1, f"{name} has the labels {labels}")

        # -L takes a regular expression: one area's label must not select
        # another area's tests.
        seen = {}
        for area in sorted({label for labels in everything.values() for label in labels}):
            for name in listed("-L", area):
                seen.setdefault(name, []).append(area)
        twice = {name: areas for name, areas in seen.items() if len(areas) > 1}
        self.assertEqual(twice, {}, "tests that more than one area's -L selects")
        self.assertEqual(sorted(set(everything) - set(seen)), [], "tests that no area's -L selects")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
