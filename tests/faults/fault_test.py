#!/usr/bin/env python3
"""Fault injection at every counted call of the shipped programs.

For each scenario of tests/faults/fault_scenarios.cpp, one fault-free run
counts the calls that the injector can fail; then one run per call fails
that call, each run in a prefix copy of its own (cmake/wine-run.sh), many
at once.  Every run is checked against the invariants (fault_scenarios.h);
the report gives, per scenario, the calls, the runs and the violations by
kind, with the failed function and its call site from the program's linker
map.  A violation that ACCEPTED below does not name fails the run of this
script, and so does a run that could not be made.

    fault_test.py --build BUILD [--sample all|sites] [--jobs J] [--report FILE]

--sample sites fails only the first call at each call site (a function and
the place it is called from) after each call site of the call before it, in
the first scenario that makes it, and every call of the threads other than the main one: the
bounded sample that `make test` and CI run.  --runs FILE keeps every run's
result; --from-runs FILE reports on them again without running (with the
same build: the call sites come from its maps).
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_sites  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_TIMEOUT_S = 300
# A run whose prefix copy could not be made is tried once more.
HARNESS_TRIES = 2

SCENARIOS = [
    ("first", "kivoUninstall", "the first instance, started from the install folder with -no_confirm "
                               "(its copy runs without the injector)"),
    ("copy", "kivoUninstall", "an instance outside the install folder, as the copy: Yes, then OK"),
    ("copy-silent", "kivoUninstall", "the same with -no_confirm"),
    ("copy-client", "kivoUninstall", "the same with the client running (a fake client holds its mutex): "
                                     "Yes, then OK"),
    ("restarter", "kivoRestarter", "the restarter, with a live crashed client (a sleeper) and another "
                                   "kivo.exe where it was started"),
]

# Objects of the toolchain's runtime, linked into the programs.
RUNTIME_OBJECTS = ("crt2.o", "crtbegin.o", "eh_alloc.o", "libwinpthread_la-thread.o", "libwinpthread_la-mutex.o")


def in_runtime_start(call):
    """A call of the runtime's own start-up: in its objects, with no caller
    of ours above it on the stack."""
    return call["site"]["object"] in RUNTIME_OBJECTS and call["via"] is None


def at(function, site_function):
    return lambda call: call["function"] == function and call["site"]["function"] == site_function


def either(*tests):
    return lambda call: any(test(call) for test in tests)


# What each kind of accepted violation is.
TAGS = {
    "runtime start-up": "a limit of the runtime",
    "by design": "the designed behaviour",
    "one read fails": "a fault the platform does not make alone",
}

# Violations that stay, each with why (the README lists them too).  A rule
# matches a violation by its kind, its scenario (None: any) and a test of
# the failed call; the tables name it by its tag.
ACCEPTED = [
    {
        "tag": "runtime start-up",
        "kind": "crash or undocumented exit code",
        "scenario": None,
        "test": in_runtime_start,
        "reason": "the static runtime's own start-up (crt2's copy of the arguments, winpthreads' set-up) ends "
                  "the process when it gets no memory, before any code of ours runs",
    },
    {
        "tag": "by design",
        "kind": "a box in a silent run",
        "scenario": "copy-silent",
        "test": at("CreateMutexA", "kivo::RunUninstall"),
        "reason": "a client mutex that cannot be made counts as a running client, and -no_confirm does not skip "
                  "the question whether to stop it",
    },
    {
        "tag": "one read fails",
        "kind": "successful shown while targets remain",
        "scenario": None,
        "test": either(at("RegOpenKeyExW", "ReadClientKeyValue"), at("RegQueryValueExW", "ReadClientKeyValue")),
        "reason": "one read of the user settings root fails at start-up, so the root takes its fallback as "
                  "settings that cannot be read do, while the same key is then removed; a key that may not be "
                  "read cannot be removed either: it stays, and the result says so",
    },
]


def wine_run(build, args):
    env = dict(os.environ, KIVO_PREFIX_COPIES=os.path.join(build, "prefixes"))
    command = ["sh", os.path.join(SOURCE_DIR, "cmake", "wine-run.sh"),
               os.path.join(build, "faults", "fault_run.exe")] + args
    for _ in range(HARNESS_TRIES):
        try:
            done = subprocess.run(command, capture_output=True, env=env, timeout=RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            return {"harness_error": "fault_run did not end within %d s" % RUN_TIMEOUT_S}
        text = done.stdout.decode("utf-8", errors="replace")
        for line in reversed(text.splitlines()):
            if line.startswith("{"):
                result = json.loads(line)
                if not result.get("harness_error"):
                    return result
                break
        else:
            result = {"harness_error": "no result (exit %d): %s" % (done.returncode,
                                                                     done.stderr.decode(errors="replace")[-400:])}
    return result


def record_lines(result, kind):
    return [line[1:] for line in result.get("record", []) if line and line[0] == kind]


class Sites:
    """Call sites of each program, from the linker maps of the build."""

    def __init__(self, build):
        self.resolvers = {}
        self.build = build

    def resolver(self, program):
        if program not in self.resolvers:
            self.resolvers[program] = call_sites.Resolver(
                os.path.join(self.build, "maps", program + ".map"), self.build)
        return self.resolvers[program]

    def site(self, program, rva_hex):
        function, offset, origin = self.resolver(program).resolve(int(rva_hex, 16))
        ours = origin is not None and origin.endswith(".cpp.obj")
        return {"function": short_name(function) if function else None, "offset": offset,
                "object": origin, "ours": ours}

    def failed_call(self, program, result):
        """The failed call of a run: function, site, and the first caller in
        our own code when the site is in the runtime (operator new, say)."""
        failed = record_lines(result, "failed")
        if not failed:
            return None
        words = failed[0]
        call = {"sequence": int(words[0]), "number": int(words[1]), "function": words[2]}
        call["site"] = self.site(program, words[3])
        call["via"] = None
        if not call["site"]["ours"]:
            for rva in words[4:]:
                caller = self.site(program, rva)
                if caller["ours"]:
                    call["via"] = caller
                    break
        return call


def short_name(function):
    """The function's name without its parameters, for the tables."""
    name = function.replace("(anonymous namespace)::", "").replace("[abi:cxx11]", "")
    depth = 0
    for i, c in enumerate(name):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0 and i > 0 and not name[:i].endswith("operator"):
            return name[:i]
    return name


def describe_site(site):
    if site["object"] is None:
        return "outside the map's code"
    if site["function"] is None:
        return "%s+0x%x" % (site["object"], site["offset"])
    return "%s+0x%x (%s)" % (site["function"], site["offset"], site["object"])


def accepted_tag(scenario, kind, call):
    for rule in ACCEPTED:
        if rule["kind"] != kind or rule["scenario"] not in (None, scenario):
            continue
        if call is not None and rule["test"](call):
            return rule["tag"]
    return None


def legend():
    lines, seen = ["Accepted:", ""], set()
    for rule in ACCEPTED:
        if rule["tag"] in seen:
            continue
        seen.add(rule["tag"])
        reasons = [r["reason"] for r in ACCEPTED if r["tag"] == rule["tag"]]
        lines.append("- **%s**, %s: %s." % (rule["tag"], TAGS[rule["tag"]], "; ".join(dict.fromkeys(reasons))))
    return lines


def plan_runs(count_result, sample, site_of, taken):
    """(calls on the main thread, on others, [(sequence, number)] to fail).
    "all": every call.  "sites": the first call at each call site (the
    function and the place it is called from, named by `site_of` from its
    rva) after each call site of the call before it, that no earlier
    scenario has, which `taken` collects; every call of the other threads.
    The call before tells apart the calls at one site from different places
    (the program's own path read at the start and at the end)."""
    ends = record_lines(count_result, "end")
    main, others = (int(ends[0][0]), int(ends[0][1])) if ends else (0, 0)
    if sample == "all":
        runs = [(0, n) for n in range(1, main + 1)]
    else:
        runs = []
        before = None
        for sequence, number, function, rva in record_lines(count_result, "call"):
            if sequence != "0":
                continue
            here = (function, site_of(rva))
            if (here, before) not in taken:
                taken.add((here, before))
                runs.append((0, int(number)))
            before = here
    runs += [(1, n) for n in range(1, others + 1)]
    return main, others, runs


def plan_all(scenarios, counts, sample, sites):
    """The runs of each scenario.  A call site is one place in the code: the
    runtime linked into both programs has the same sites in each."""
    taken = set()
    return {name: plan_runs(counts[name], sample, lambda rva, p=program: describe_site(sites.site(p, rva)), taken)
            for name, program, _ in scenarios if name in counts}


def run_scenarios(build, scenarios, sample, jobs):
    counts = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(wine_run, build, ["--scenario", name]): name for name, _, _ in scenarios}
        for future in concurrent.futures.as_completed(futures):
            counts[futures[future]] = future.result()
        planned = plan_all(scenarios, counts, sample, Sites(build))
        futures = {}
        for name, _, _ in scenarios:
            for sequence, number in planned[name][2]:
                args = ["--scenario", name, "--fail", "%d:%d" % (sequence, number)]
                futures[pool.submit(wine_run, build, args)] = (name, sequence, number)
        runs = {name: [] for name, _, _ in scenarios}
        for future in concurrent.futures.as_completed(futures):
            name, sequence, number = futures[future]
            result = future.result()
            result["planned"] = [sequence, number]
            runs[name].append(result)
    for name in runs:
        runs[name].sort(key=lambda r: r["planned"])
    return counts, planned, runs


def read_runs(path, scenarios, sample, build):
    counts, runs = {}, {name: [] for name, _, _ in scenarios}
    with open(path, encoding="utf-8") as f:
        for line in f:
            result = json.loads(line)
            name = result.get("scenario")
            if name not in runs:
                continue
            if "planned" in result:
                runs[name].append(result)
            else:
                counts[name] = result
    return counts, plan_all(scenarios, counts, sample, Sites(build)), runs


def summarize(build, scenarios, counts, planned, runs):
    """The report's lines, and whether everything found was accepted."""
    sites = Sites(build)
    lines = []
    ok = True
    totals = {"calls": 0, "runs": 0, "broke": 0, "accepted": 0}
    for name, program, description in scenarios:
        count = counts[name]
        main, others, _ = planned[name]
        lines.append("### %s: %s" % (name, description))
        lines.append("")
        if count.get("harness_error"):
            lines.append("The counting run could not be made: %s" % count["harness_error"])
            lines.append("")
            ok = False
            continue
        for kind, detail in count.get("violations", []):
            lines.append("The fault-free run itself broke an invariant: %s (%s)" % (kind, detail))
            ok = False
        groups = {}
        broke = 0
        harness = []
        not_reached = 0
        for result in runs[name]:
            if result.get("harness_error"):
                harness.append("%d:%d %s" % (result["planned"][0], result["planned"][1], result["harness_error"]))
                continue
            call = sites.failed_call(program, result)
            if call is None:
                not_reached += 1
                continue
            if result["violations"]:
                broke += 1
            for kind, _ in result["violations"]:
                where = describe_site(call["site"])
                if call["via"]:
                    where += ", from " + describe_site(call["via"])
                key = (kind, call["function"], where)
                group = groups.setdefault(key, {"runs": 0, "reason": accepted_tag(name, kind, call),
                                                "example": result})
                group["runs"] += 1
        made = len(runs[name]) - len(harness)
        totals["calls"] += main + others
        totals["runs"] += made
        totals["broke"] += broke
        lines.append("%d calls (%d on the main thread, %d on other threads); %d runs, %d of them broke an "
                     "invariant%s." % (main + others, main, others, made, broke,
                                       "; %d ran past the last call" % not_reached if not_reached else ""))
        lines.append("")
        if groups:
            lines.append("| Invariant broken | Runs | Failed call | Call site | Accepted |")
            lines.append("|---|---|---|---|---|")
            for (kind, function, where), group in sorted(groups.items(), key=lambda kv: (kv[0][0], -kv[1]["runs"])):
                reason = group["reason"] or "**not accepted**"
                if group["reason"] is None:
                    ok = False
                else:
                    totals["accepted"] += group["runs"]
                lines.append("| %s | %d | %s | %s | %s |" % (kind, group["runs"], function, where, reason))
            lines.append("")
        for text in harness:
            lines.append("Run not made: " + text)
            ok = False
        if harness:
            lines.append("")
    lines.append("All scenarios: %d calls, %d runs, %d broke an invariant." % (
        totals["calls"], totals["runs"], totals["broke"]))
    lines.append("")
    return lines + legend(), ok


def imports_report(counts, scenarios):
    """The imports of each program that the injector leaves alone, and any
    import the catalog does not know (which fails the run)."""
    lines = []
    ok = True
    seen = set()
    for name, program, _ in scenarios:
        if program in seen or counts[name].get("harness_error"):
            continue
        seen.add(program)
        imports = record_lines(counts[name], "import")
        unknown = [" ".join(words[:2]) for words in imports if words[2] not in ("injected", "excluded")]
        injected = sum(1 for words in imports if words[2] == "injected")
        excluded = sum(1 for words in imports if words[2] == "excluded")
        lines.append("%s: %d imports, %d injected, %d excluded." % (program, len(imports), injected, excluded))
        if unknown:
            lines.append("Imports the catalog does not list (tests/faults/fault_catalog.cpp): " + ", ".join(unknown))
            ok = False
    return lines, ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--sample", choices=("all", "sites"), default="all")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--scenario", action="append", help="only these (default: all)")
    parser.add_argument("--report", help="also write the report here")
    parser.add_argument("--runs", help="write every run's result here, one JSON object a line")
    parser.add_argument("--from-runs", help="report on the results that --runs wrote, without running")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    scenarios = [s for s in SCENARIOS if not args.scenario or s[0] in args.scenario]

    if args.from_runs:
        counts, planned, runs = read_runs(args.from_runs, scenarios, args.sample, build)
    else:
        counts, planned, runs = run_scenarios(build, scenarios, args.sample, max(1, args.jobs))
    lines = ["Fault injection, %s." % ("every call" if args.sample == "all" else "the first call at each call site"),
             ""]
    import_lines, imports_ok = imports_report(counts, scenarios)
    table_lines, tables_ok = summarize(build, scenarios, counts, planned, runs)
    lines += import_lines + [""] + table_lines
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            f.write(text)
    if args.runs:
        with open(args.runs, "w", encoding="utf-8") as f:
            for name in runs:
                for result in [counts[name]] + runs[name]:
                    f.write(json.dumps(result) + "\n")
    return 0 if imports_ok and tables_ok else 1


if __name__ == "__main__":
    sys.exit(main())
