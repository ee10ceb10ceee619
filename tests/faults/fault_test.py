#!/usr/bin/env python3
"""Fault injection at the counted calls of the shipped programs, by plans.

For each scenario of tests/faults/fault_scenarios.cpp (the one list, read
through `fault_run --scenarios`), one fault-free run counts the calls that
the injector can fail; then the plan's runs fail calls, each run in a
prefix copy of its own (cmake/wine-run.sh), many at once.  Every run is
checked against the invariants (fault_scenarios.h), and its standard error
for the crash report that Wine writes (a crash may end with 0 there); the
report gives, per plan and scenario, the calls, the runs and the violations
by kind, with the failed function and its call site from the program's
linker map.  A violation that ACCEPTED below does not name fails the run of
this script, and so does a run that could not be made.

    fault_test.py --build BUILD [--plan single|persist|double ...]
                  [--sample all|sites|smoke] [--jobs J] [--report FILE] [--doc FILE]

The plans:
  single   one call fails (every call, or with --sample sites the first
           call at each call site after each call site of the call before
           it, in the first scenario that makes it, and every call of the
           threads other than the main one: the bounded sample that
           `make fault-sample` and CI run; with --sample smoke, SMOKE_RUNS
           of those per scenario, spread over its list: the few that
           `make test` runs);
  persist  at the first call of each call site of a scenario, that call and
           every later call of the same function fail;
  double   at the first call of each call site of a scenario, that call and
           the 1st call after it fail, and in another run the 3rd after it.
--runs FILE keeps every run's result; --from-runs FILE... reports on them
again without running (with the same build: the call sites come from its
maps).  --doc writes the fault document (docs/faults.md).
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_sites  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_TIMEOUT_S = 300
# The figures measured before the document was written by the runs, which
# it carries at its end.
# A run whose prefix copy could not be made is tried once more.
HARNESS_TRIES = 2

PLANS = ("single", "persist", "double")
# The second fault of a double run: the Kth call after the first.
DOUBLE_AFTER = (1, 3)
# The runs per scenario of the smoke sample: enough to see the injector
# fail calls early, midway and late in each scenario's own code.
SMOKE_RUNS = 4

# What Wine writes on standard error when a program crashes, whatever its
# exit code then is (the stand-in debugger of AeDebug may make it 0).
CRASH_MARKS = ("Unhandled exception", "Unhandled page fault", "Unhandled stack overflow", "Unhandled illegal",
               "Unhandled privileged", "Unhandled breakpoint", "wine: Unhandled", "unhandled exception")
CRASH_KIND = "crash report on standard error"

# Objects of the toolchain's runtime, linked into the programs.
RUNTIME_OBJECTS = ("crt2.o", "crtbegin.o", "eh_alloc.o", "libwinpthread_la-thread.o", "libwinpthread_la-mutex.o")


def in_runtime_start(call):
    """A call of the runtime's own start-up: in its objects, with no caller
    of ours above it on the stack, before the first call that our code made
    in the fault-free run."""
    return call["site"]["object"] in RUNTIME_OBJECTS and call["via"] is None and call.get("before_ours", True)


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

# Violations that stay, each with why (docs/fault-injection.md lists them too).  A rule
# matches a violation by its kind, its scenario (None: any) and a test of
# the failed call; the tables name it by its tag.
ACCEPTED = [
    {
        "tag": "runtime start-up",
        "kind": ("crash or undocumented exit code", CRASH_KIND),
        "scenario": None,
        "test": in_runtime_start,
        "reason": "the static runtime's own start-up (crt2's copy of the arguments, winpthreads' set-up) ends "
                  "the process when it gets no memory, before any code of ours runs",
    },
    {
        "tag": "by design",
        "kind": "a box in a silent run",
        "scenario": ("copy-silent", "copy-log", "first-wait"),
        "test": at("CreateMutexA", "kivo::UserLetsTheRunGoOn"),
        "reason": "a client mutex that cannot be made counts as a running client, and -no_confirm does not skip "
                  "the question whether to stop it",
    },
    {
        "tag": "one read fails",
        "kind": ("successful shown while targets remain", "-wait: 0 while targets remain"),
        "scenario": None,
        "test": either(at("RegOpenKeyExW", "ReadClientKeyValue"), at("RegQueryValueExW", "ReadClientKeyValue")),
        "reason": "one read of the user settings root fails at start-up, so the root takes its fallback as "
                  "settings that cannot be read do, while the same key is then removed; a key that may not be "
                  "read cannot be removed either: it stays, and the result says so (under -wait the "
                  "success is the exit code 0)",
    },
]


def fault_run(build, args):
    env = dict(os.environ, KIVO_PREFIX_COPIES=os.path.join(build, "prefixes"))
    command = ["sh", os.path.join(SOURCE_DIR, "cmake", "wine-run.sh"),
               os.path.join(build, "faults", "fault_run.exe")] + args
    return subprocess.run(command, capture_output=True, env=env, timeout=RUN_TIMEOUT_S)


def crash_report(stderr_text):
    """The lines of Wine's crash report on standard error, if any."""
    return [line.strip() for line in stderr_text.splitlines() if any(mark in line for mark in CRASH_MARKS)][:6]


def wine_run(build, args):
    for _ in range(HARNESS_TRIES):
        try:
            done = fault_run(build, args)
        except subprocess.TimeoutExpired:
            return {"harness_error": "fault_run did not end within %d s" % RUN_TIMEOUT_S}
        text = done.stdout.decode("utf-8", errors="replace")
        errors = done.stderr.decode("utf-8", errors="replace")
        for line in reversed(text.splitlines()):
            if line.startswith("{"):
                result = json.loads(line)
                if not result.get("harness_error"):
                    report = crash_report(errors)
                    if report:
                        result["crash_report"] = report
                        result["violations"].append([CRASH_KIND, " / ".join(report)[:300]])
                    return result
                break
        else:
            result = {"harness_error": "no result (exit %d): %s" % (done.returncode, errors[-400:])}
    return result


def read_scenarios(build):
    """[(name, program, description)] from fault_run, the list's one place."""
    done = fault_run(build, ["--scenarios"])
    for line in reversed(done.stdout.decode("utf-8", errors="replace").splitlines()):
        if line.startswith("["):
            return [tuple(entry) for entry in json.loads(line)]
    raise SystemExit("fault_run --scenarios gave no list: " + done.stderr.decode(errors="replace")[-400:])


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

    def failed_calls(self, program, result):
        """The failed calls of a run, in order: function, site, and the first
        caller in our own code when the site is in the runtime (operator
        new, say)."""
        return [self.call_of(program, words) for words in record_lines(result, "failed")]

    def call_of(self, program, words):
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


def accepted_tag(scenario, kind, calls):
    """The tag of the rule that accepts a violation: a rule names one failed
    call, so a run with two failed calls (a double fault) is accepted when
    either of them is the call a rule names."""
    for rule in ACCEPTED:
        kinds = rule["kind"] if isinstance(rule["kind"], tuple) else (rule["kind"],)
        scenarios = rule["scenario"] if isinstance(rule["scenario"], tuple) else (rule["scenario"],)
        if kind not in kinds or (rule["scenario"] is not None and scenario not in scenarios):
            continue
        if any(rule["test"](call) for call in calls):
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


def plan_runs(count_result, plan, sample, site_of, taken):
    """(calls on the main thread, on others, [(sequence, number, plan argument)]).
    single "all": every call.  single "sites": the first call at each call
    site (the function and the place it is called from, named by `site_of`
    from its rva) after each call site of the call before it, that no
    earlier scenario has, which `taken` collects; every call of the other
    threads.  The call before tells apart the calls at one site from
    different places (the program's own path read at the start and at the
    end).  single "smoke": SMOKE_RUNS of the "sites" runs, spread evenly
    over them.  persist and double: the first call at each call site of this
    scenario, and every call of the other threads."""
    ends = record_lines(count_result, "end")
    main, others = (int(ends[0][0]), int(ends[0][1])) if ends else (0, 0)
    if plan == "single" and sample == "all":
        firsts = [(0, n) for n in range(1, main + 1)]
    else:
        firsts = []
        before = None
        seen = set()
        for sequence, number, function, rva in record_lines(count_result, "call"):
            if sequence != "0":
                continue
            here = (function, site_of(rva))
            key = (here, before) if plan == "single" else here
            mine = taken if plan == "single" else seen
            if key not in mine:
                mine.add(key)
                firsts.append((0, int(number)))
            before = here
    firsts += [(1, n) for n in range(1, others + 1)]
    if plan == "single" and sample == "smoke":
        firsts = spread(firsts, SMOKE_RUNS)
    if plan == "single":
        runs = [(sequence, number, "") for sequence, number in firsts]
    elif plan == "persist":
        runs = [(sequence, number, "persist") for sequence, number in firsts]
    else:
        runs = [(sequence, number, "after:%d" % k) for sequence, number in firsts for k in DOUBLE_AFTER]
    return main, others, runs


def spread(items, count):
    """`count` of `items` in their order, the first and the last among
    them and the rest evenly between; all of them when there are no more."""
    if len(items) <= count:
        return items
    if count == 1:
        return items[:1]
    return [items[round(i * (len(items) - 1) / (count - 1))] for i in range(count)]


def plan_all(scenarios, counts, plan, sample, sites):
    """The runs of each scenario.  A call site is one place in the code: the
    runtime linked into both programs has the same sites in each."""
    taken = set()
    return {name: plan_runs(counts[name], plan, sample,
                            lambda rva, p=program: describe_site(sites.site(p, rva)), taken)
            for name, program, _ in scenarios if name in counts}


class Progress:
    """Runs done of all, violations so far and the time left: one line
    updated in place on a terminal, a plain line now and then otherwise."""

    PLAIN_EVERY_S = 30

    def __init__(self, label, total):
        self.label, self.total = label, total
        self.done = self.broke = 0
        self.start = self.last = time.monotonic()
        self.tty = sys.stderr.isatty()

    def add(self, result):
        self.done += 1
        if result.get("violations"):
            self.broke += 1
        now = time.monotonic()
        if self.tty or now - self.last >= self.PLAIN_EVERY_S or self.done == self.total:
            self.last = now
            self.show(now)

    def show(self, now):
        elapsed = now - self.start
        left = elapsed / self.done * (self.total - self.done) if self.done else 0
        line = "%s: %d of %d runs, %d broke an invariant, %d:%02d left" % (
            self.label, self.done, self.total, self.broke, left // 60, left % 60)
        if self.tty:
            sys.stderr.write("\r\033[K" + line + ("\n" if self.done == self.total else ""))
        else:
            sys.stderr.write(line + "\n")
        sys.stderr.flush()


def run_plan(build, scenarios, plan, sample, jobs):
    counts = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(wine_run, build, ["--scenario", name]): name for name, _, _ in scenarios}
        for future in concurrent.futures.as_completed(futures):
            counts[futures[future]] = future.result()
        planned = plan_all(scenarios, counts, plan, sample, Sites(build))
        futures = {}
        for name, _, _ in scenarios:
            for sequence, number, how in planned[name][2]:
                args = ["--scenario", name, "--fail", "%d:%d" % (sequence, number)]
                if how:
                    args += ["--plan", how]
                futures[pool.submit(wine_run, build, args)] = (name, sequence, number, how)
        runs = {name: [] for name, _, _ in scenarios}
        progress = Progress(plan, len(futures))
        for future in concurrent.futures.as_completed(futures):
            name, sequence, number, how = futures[future]
            result = future.result()
            result["planned"] = [sequence, number, how]
            runs[name].append(result)
            progress.add(result)
    for name in runs:
        runs[name].sort(key=lambda r: r["planned"])
    return counts, planned, runs


def read_runs(paths, scenarios, sample, build):
    """{plan: (counts, planned, runs, meta)} from the files --runs wrote."""
    by_plan = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                result = json.loads(line)
                if "meta" in result:
                    plan = result["meta"]["plan"]
                    by_plan.setdefault(plan, [{}, {name: [] for name, _, _ in scenarios}, {}])[2] = result["meta"]
                    continue
                plan = result.get("plan_name", "single")
                entry = by_plan.setdefault(plan, [{}, {name: [] for name, _, _ in scenarios}, {}])
                name = result.get("scenario")
                if name not in entry[1]:
                    continue
                if "planned" in result:
                    entry[1][name].append(result)
                else:
                    entry[0][name] = result
    return {plan: (counts, plan_all(scenarios, counts, plan, meta.get("sample", sample), Sites(build)), runs, meta)
            for plan, (counts, runs, meta) in by_plan.items()}


def first_call_of_ours(sites, program, count):
    """The number of the main thread's first call made from our own code in
    a fault-free run: the runtime's start-up is over by then."""
    for sequence, number, _, rva in record_lines(count, "call"):
        if sequence == "0" and sites.site(program, rva)["ours"]:
            return int(number)
    return 0


def describe_planned(planned):
    sequence, number, how = (planned + [""])[:3]
    return "%d:%d%s" % (sequence, number, " " + how if how else "")


def summarize(build, scenarios, counts, planned, runs, heading="###"):
    """The report's lines, whether everything found was accepted, and the
    runs by kind of violation."""
    sites = Sites(build)
    lines = []
    ok = True
    totals = {"calls": 0, "runs": 0, "broke": 0, "accepted": 0}
    kinds = {}
    for name, program, description in scenarios:
        if name not in counts:
            continue
        count = counts[name]
        main, others, _ = planned[name]
        lines.append("%s %s: %s" % (heading, name, description))
        lines.append("")
        if count.get("harness_error"):
            lines.append("The counting run could not be made: %s" % count["harness_error"])
            lines.append("")
            ok = False
            continue
        for kind, detail in count.get("violations", []):
            lines.append("The fault-free run itself broke an invariant: %s (%s)" % (kind, detail))
            lines.append("")
            ok = False
        groups = {}
        broke = 0
        harness = []
        not_reached = 0
        first_ours = first_call_of_ours(sites, program, count)
        for result in runs[name]:
            if result.get("harness_error"):
                harness.append("%s %s" % (describe_planned(result["planned"]), result["harness_error"]))
                continue
            calls = sites.failed_calls(program, result)
            if not calls:
                not_reached += 1
                continue
            for failed in calls:
                failed["before_ours"] = failed["sequence"] == 0 and failed["number"] < first_ours
            call = calls[0]
            if result["violations"]:
                broke += 1
            for kind, _ in result["violations"]:
                where = describe_site(call["site"])
                if call["via"]:
                    where += ", from " + describe_site(call["via"])
                how = result["planned"][2] if len(result["planned"]) > 2 else ""
                reason = accepted_tag(name, kind, calls)
                # A double fault names both calls: either may be the cause.
                function = ", then ".join(failed["function"] for failed in calls)
                key = (kind, function, where, how, reason)
                group = groups.setdefault(key, {"runs": 0, "reason": reason, "example": result})
                group["runs"] += 1
                tag = "accepted" if group["reason"] else "not accepted"
                kinds.setdefault((kind, tag), 0)
                kinds[(kind, tag)] += 1
        made = len(runs[name]) - len(harness)
        totals["calls"] += main + others
        totals["runs"] += made
        totals["broke"] += broke
        lines.append("%d calls (%d on the main thread, %d on other threads); %d runs, %d of them broke an "
                     "invariant%s." % (main + others, main, others, made, broke,
                                       "; %d ran past the last call" % not_reached if not_reached else ""))
        lines.append("")
        if groups:
            lines.append("| Invariant broken | Runs | Failed call | Plan | Call site | Accepted |")
            lines.append("|---|---|---|---|---|---|")
            for (kind, function, where, how, _), group in sorted(
                    groups.items(), key=lambda kv: (kv[0][0], -kv[1]["runs"], kv[0][1], kv[0][2], kv[0][3],
                                                    str(kv[0][4]))):
                reason = group["reason"] or "**not accepted**"
                if group["reason"] is None:
                    ok = False
                else:
                    totals["accepted"] += group["runs"]
                example = group["example"]
                if group["reason"] is None:
                    detail = [d for k, d in example["violations"] if k == kind]
                    if detail and detail[0]:
                        reason += " (e.g. %s: %s)" % (describe_planned(example["planned"]),
                                                      detail[0].replace("|", "/")[:160])
                lines.append("| %s | %d | %s | %s | %s | %s |" % (kind, group["runs"], function, how or "-", where,
                                                                 reason))
            lines.append("")
        for text in harness:
            lines.append("Run not made: " + text)
            ok = False
        if harness:
            lines.append("")
    lines.append("All scenarios: %d calls, %d runs, %d broke an invariant." % (
        totals["calls"], totals["runs"], totals["broke"]))
    lines.append("")
    return lines, ok, {"runs": totals["runs"], "broke": totals["broke"], "kinds": kinds}


def imports_report(counts, scenarios):
    """The imports of each program that the injector leaves alone, and any
    import the catalog does not know (which fails the run)."""
    lines = []
    ok = True
    seen = set()
    for name, program, _ in scenarios:
        if program in seen or name not in counts or counts[name].get("harness_error"):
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


PLAN_TITLES = {
    "single": "single: one call fails",
    "persist": "persist: from the first call at each call site on, every call of its function fails",
    "double": "double: the first call at each call site fails, and the 1st, or in another run the 3rd, call "
              "after it",
}


SAMPLE_TITLES = {
    "all": "every call",
    "sites": "the first call at each call site",
    "smoke": "%d first calls at call sites of each scenario, spread over them" % SMOKE_RUNS,
}


def plan_section(build, scenarios, plan, sample, result, heading):
    counts, planned, runs, meta = result
    title = PLAN_TITLES[plan]
    sample = meta.get("sample", sample) if meta else sample
    if plan == "single":
        title += ", " + SAMPLE_TITLES[sample]
    lines = ["%s %s" % (heading, title), ""]
    if meta:
        lines += ["%d runs in %d min %02d s with JOBS=%d, ended %s, at commit %s." % (
            meta["runs"], meta["seconds"] // 60, meta["seconds"] % 60, meta["jobs"], meta.get("date", "?"),
            meta.get("commit", "?")), ""]
    import_lines, imports_ok = imports_report(counts, scenarios)
    table_lines, tables_ok, figures = summarize(build, scenarios, counts, planned, runs, heading + "#")
    return lines + import_lines + [""] + table_lines, imports_ok and tables_ok, figures


def commit_of_tree():
    def git(*args):
        done = subprocess.run(["git", "-C", SOURCE_DIR] + list(args), capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else ""
    commit = git("rev-parse", "--short=10", "HEAD") or "unknown"
    return commit + (" with changes not committed" if git("status", "--porcelain", "--untracked-files=no") else "")


def document(sections, figures, commit):
    """docs/faults.md: written by `make fault-test`, never by hand."""
    lines = ["# Fault injection: the figures", "",
             "Written by `make fault-test` (tests/faults/fault_test.py --doc); do not edit by hand. How the "
             "runs are made, the scenarios and the invariants: [fault-injection.md](fault-injection.md).", "",
             "- Written: %s" % datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
             "- Commit of the tree that wrote it: %s" % commit, ""]
    lines += ["| Plan | Runs | Broke an invariant | Violations by kind | Wall time, JOBS | Commit run |",
              "|---|---|---|---|---|---|"]
    for plan, figure, meta in figures:
        by_kind = "; ".join("%s (%s): %d" % (kind, tag, n) for (kind, tag), n in sorted(figure["kinds"].items()))
        timing = "%d min %02d s, %d" % (meta["seconds"] // 60, meta["seconds"] % 60, meta["jobs"]) if meta else "?"
        lines.append("| %s | %d | %d | %s | %s | %s |" % (plan, figure["runs"], figure["broke"], by_kind or "none",
                                                         timing, meta.get("commit", "?") if meta else "?"))
    lines.append("")
    for section in sections:
        lines += section
    lines += legend()
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--plan", action="append", choices=PLANS, help="the plans, in order (default: single)")
    parser.add_argument("--sample", choices=tuple(SAMPLE_TITLES), default="all")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--scenario", action="append", help="only these (default: all)")
    parser.add_argument("--report", help="also write the report here")
    parser.add_argument("--doc", help="write the fault document here (docs/faults.md)")
    parser.add_argument("--runs", help="write every run's result here, one JSON object a line")
    parser.add_argument("--from-runs", nargs="+", help="report on the results that --runs wrote, without running")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    scenarios = [s for s in read_scenarios(build) if not args.scenario or s[0] in args.scenario]
    plans = args.plan or ["single"]

    results = {}
    if args.from_runs:
        results = read_runs(args.from_runs, scenarios, args.sample, build)
        plans = [plan for plan in PLANS if plan in results and (not args.plan or plan in args.plan)]
    else:
        jobs = max(1, args.jobs)
        commit = commit_of_tree()
        for plan in plans:
            started = time.monotonic()
            counts, planned, runs = run_plan(build, scenarios, plan, args.sample, jobs)
            meta = {"plan": plan, "jobs": jobs, "seconds": int(time.monotonic() - started),
                    "runs": sum(len(r) for r in runs.values()), "commit": commit,
                    "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
                    "sample": args.sample if plan == "single" else "sites"}
            results[plan] = (counts, planned, runs, meta)
            if args.runs:
                # Written after each plan, so that a later one that fails keeps the earlier.
                with open(args.runs, "w" if plan == plans[0] else "a", encoding="utf-8") as f:
                    f.write(json.dumps({"meta": meta}) + "\n")
                    for name in runs:
                        for result in ([counts[name]] if name in counts else []) + runs[name]:
                            f.write(json.dumps(dict(result, plan_name=plan)) + "\n")

    ok = True
    sections, figures = [], []
    for plan in plans:
        section, plan_ok, figure = plan_section(build, scenarios, plan, args.sample, results[plan], "##")
        ok = ok and plan_ok
        sections.append(section)
        figures.append((plan, figure, results[plan][3]))
    text = "\n".join(line for section in sections for line in section) + "\n" + "\n".join(legend()) + "\n"
    sys.stdout.write(text)
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            f.write(text)
    if args.doc:
        # Asked before the document is opened: opening it for writing changes the tree.
        doc = document(sections, figures, commit_of_tree())
        with open(args.doc, "w", encoding="utf-8") as f:
            f.write(doc)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
