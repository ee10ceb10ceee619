#!/usr/bin/env python3
"""Static checks of the product code (support/, uninstaller/, restarter/).

Usage: lint.py LINT_BUILD [JOBS]

1. Configures LINT_BUILD, a tree of its own, for clang with the target of
   the cross build (cmake/toolchain-i686-mingw-clang.cmake), without tests,
   and builds every product object in it: clang with the project's
   -Wall -Wextra -Werror.  Nothing is linked.
2. Runs clang-tidy (the checks of .clang-tidy) over the same files, from
   that tree's compile commands, and prints each finding once (a header's
   finding shows up once for every file that includes it).
3. Reads every suppression in the product code: each names its checks and
   says why, "NOLINT(check): reason"; one that does not is a finding.

Exits 0 when clang built everything and nothing was found, 1 otherwise.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCT_FOLDERS = ("support", "uninstaller", "restarter")
SOURCE_SUFFIXES = (".cpp", ".h")

# "file:line:col: warning: message [check]", as clang-tidy starts a finding;
# the lines up to the next such line (the source, notes) belong to it.
DIAGNOSTIC = re.compile(r"^(?P<file>[^\s:][^:]*):(?P<line>\d+):(?P<col>\d+): "
                        r"(?P<level>warning|error): (?P<message>.*) \[(?P<check>[^\]]+)\]$")
# A suppression's keyword, anywhere in a line.
SUPPRESSION = re.compile(r"NOLINT\w*")
# What a suppression must look like: the checks by name (no wildcards), then
# ": " and a reason; NOLINTEND only closes a block.
WELL_FORMED = re.compile(r"(?:NOLINT|NOLINTNEXTLINE|NOLINTBEGIN)\((?P<checks>[^)*]+)\): \S.*"
                         r"|NOLINTEND\([^)*]+\)")


class Finding:
    """One diagnostic, with the lines clang-tidy printed under it."""

    def __init__(self, path, line, column, check, text):
        self.path = path
        self.line = line
        self.column = column
        self.check = check
        self.text = text

    def key(self):
        return (self.path, self.line, self.column, self.check)


def relative(path):
    """A path under ROOT as written from ROOT; any other as it is."""
    absolute = os.path.normpath(path)
    if absolute.startswith(ROOT + os.sep):
        return absolute[len(ROOT) + 1:]
    return path


def parse_findings(output):
    """The findings in one clang-tidy run's standard output, in order."""
    findings = []
    for line in output.splitlines():
        match = DIAGNOSTIC.match(line)
        if match:
            path = relative(match["file"])
            text = line.replace(match["file"], path, 1)
            findings.append(Finding(path, int(match["line"]), int(match["col"]), match["check"], [text]))
        elif findings:
            findings[-1].text.append(line.replace(ROOT + os.sep, ""))
    return findings


def unique_findings(runs):
    """The findings of several runs, each once, sorted by place."""
    seen = {}
    for findings in runs:
        for finding in findings:
            seen.setdefault(finding.key(), finding)
    return [seen[key] for key in sorted(seen)]


def suppression_findings(path, text):
    """A finding for each suppression in `text` that lacks a check or a reason."""
    findings = []
    for number, line in enumerate(text.splitlines(), start=1):
        for match in SUPPRESSION.finditer(line):
            if WELL_FORMED.match(line, match.start()):
                continue
            message = (f"{path}:{number}:{match.start() + 1}: warning: a suppression names its checks and "
                       f"gives its reason, as NOLINT(check): reason [lint-suppression]")
            findings.append(Finding(path, number, match.start() + 1, "lint-suppression", [message, line]))
    return findings


def is_product_file(path):
    absolute = os.path.normpath(path)
    return any(absolute.startswith(os.path.join(ROOT, folder) + os.sep) for folder in PRODUCT_FOLDERS)


def product_files():
    files = []
    for folder in PRODUCT_FOLDERS:
        for directory, _, names in os.walk(os.path.join(ROOT, folder)):
            files += [os.path.join(directory, n) for n in names if n.endswith(SOURCE_SUFFIXES)]
    return sorted(files)


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def configure(tree):
    result = run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja",
                  "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "toolchain-i686-mingw-clang.cmake"),
                  "-DCMAKE_BUILD_TYPE=Release", "-DKIVO_BUILD_TESTS=OFF",
                  # The programs are never linked here; should anyone build them,
                  # they stay in this tree.
                  "-DKIVO_DIST_DIR=" + os.path.join(tree, "dist"),
                  "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"])
    if result.returncode != 0:
        sys.stdout.write(result.stdout)
        raise SystemExit("lint: the clang tree could not be configured")


def product_commands(tree):
    """(source, object) of each product source in the tree's compile commands."""
    with open(os.path.join(tree, "compile_commands.json"), encoding="utf-8") as file:
        entries = json.load(file)
    commands = []
    for entry in entries:
        source = entry["file"]
        if not source.endswith(".cpp") or not is_product_file(source):
            continue
        arguments = shlex.split(entry["command"])
        commands.append((source, arguments[arguments.index("-o") + 1]))
    return commands


def build_objects(tree, objects, jobs):
    result = subprocess.run(["cmake", "--build", tree, "-j", str(jobs), "--target"] + objects + ["--", "-k", "0"])
    if result.returncode != 0:
        raise SystemExit("lint: clang did not build the product code without a warning (above)")


def tidy(tree, source):
    header_filter = "^" + re.escape(ROOT + os.sep) + "(" + "|".join(PRODUCT_FOLDERS) + ")/"
    result = run(["clang-tidy", "-p", tree, "--quiet", "--header-filter=" + header_filter, source])
    findings = parse_findings(result.stdout)
    if result.returncode != 0 and not findings:
        sys.stdout.write(result.stdout)
        raise SystemExit(f"lint: clang-tidy failed on {relative(source)}")
    return findings


def main(argv):
    if len(argv) not in (2, 3):
        raise SystemExit(__doc__)
    tree = os.path.abspath(argv[1])
    jobs = int(argv[2]) if len(argv) == 3 else os.cpu_count()
    started = time.monotonic()

    configure(tree)
    commands = product_commands(tree)
    build_objects(tree, [obj for _, obj in commands], jobs)
    built = time.monotonic()
    print(f"lint: clang built {len(commands)} product files without a warning ({built - started:.0f} s)")

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = list(pool.map(lambda source: tidy(tree, source), [source for source, _ in commands]))
    for path in product_files():
        with open(path, encoding="utf-8") as file:
            runs.append(suppression_findings(relative(path), file.read()))
    findings = unique_findings(runs)
    for finding in findings:
        print("\n".join(finding.text))
    print(f"lint: clang-tidy and the suppressions: {len(findings)} findings ({time.monotonic() - built:.0f} s)")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
