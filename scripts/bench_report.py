#!/usr/bin/env python3
"""The benchmarks' records and report.  scripts/bench.sh runs the harness
programs; this script does the rest, reading every table by its header row:

  bench_report.py begin DIR MODE OPTIONS [--only CASE]
      notes the machine and the load before a run, DIR/environment.tsv.new
  bench_report.py sizes BUILD DIST DIR
      the shipped programs' sizes, the size probes and the linker maps'
      groups, DIR/sizes.tsv
  bench_report.py end DIR COMMAND [--only CASE]
      takes the rows the harness programs wrote to DIR/results.tsv.new
      (with --only, in place of that case's rows of DIR/results.tsv), then
      writes the report
  bench_report.py report DIR COMMAND
      writes DIR/RESULTS.md and the plots again from the tables in DIR

COMMAND is what reproduces the run; it is quoted in the report.  The
hand-written explanations of each case, bench/notes/<case>.md, go under the
case's table."""
import argparse
import datetime
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import linker_map  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOTES = os.path.join(ROOT, "bench", "notes")

CASES = [
    ("startup", "1. Start-up"),
    ("restart", "2. Restart latency"),
    ("registry", "3. Registry tree removal"),
    ("folder", "4. Folder removal"),
    ("text", "5. Text conversion"),
    ("log", "6. Log cost"),
    ("dispatch", "7. Dispatch"),
]

# The scaling cases: time against size, ours and each platform way a line.
PLOTS = [
    ("registry", "Registry tree removal", "keys in the tree", "DeleteRegKey (ours)"),
    ("folder", "Folder removal", "files in the tree", "ShellDeletePath, through handles (ours)"),
]

# Size probes: the empty program plus one dependency, in the report's order.
PROBES = [
    ("empty_gui", "empty program"),
    ("probe_stdexcept_gui", "a standard exception with a text message (C++ exceptions, std::string)"),
    ("probe_format_gui", "Boost.Format (one formatted message)"),
    ("probe_system_gui", "Boost.System (system_error, system category)"),
    ("probe_thread_gui", "Boost.Thread (boost::mutex, thread_resource_error) and noncopyable"),
    ("probe_all_gui", "all of the above together"),
]
SIZE_TARGET = 150000  # bytes of a program beyond its required dependencies

RESULTS_COLUMNS = ["case", "label", "size", "unit", "platform", "ours_median", "ours_min", "ours_max",
                   "platform_median", "platform_min", "platform_max", "ratio_median", "ratio_min",
                   "ratio_max", "better", "target", "runs", "note"]
SIZES_COLUMNS = ["program", "item", "bytes"]
ENVIRONMENT_COLUMNS = ["key", "value"]

# Groups of a linker map's input files, first match wins.
MAP_GROUPS = [
    (r"libstdc\+\+\.a\(cp-demangle\.o\)", "libstdc++: demangler (verbose terminate handler)"),
    (r"libstdc\+\+\.a\((locale|ios|.*stream|.*facets|codecvt|ctype|c\+\+locale|messages|monetary|numeric"
     r"|time_members|wlocale|compatibility|cxx11-ios|cxx11-locale|istream|ostream|sstream|streambuf"
     r"|basic_file|locale_init|locale_facets|globals_io|ios_init|ios_locale)",
     "libstdc++: locale and iostreams"),
    (r"libstdc\+\+\.a\(", "libstdc++: other (exceptions, strings, containers)"),
    (r"libgcc(_eh)?\.a\(", "libgcc (unwinder, helpers)"),
    (r"lib(win)?pthread\.a\(", "winpthreads"),
    (r"\.rc\.res|\.res$|\.rc\.obj", "resources (icon, manifest, version)"),
    (r"libkivo_support\.a\(|lib[A-Za-z]+_core\.a\(|CMakeFiles/", "ours (with the Boost templates they instantiate)"),
    (r"lib(mingw32|mingwex|moldname|msvcrt)\.a\(|crt2\.o|crtbegin\.o|crtend\.o",
     "C runtime start-up and helpers (mingw-w64)"),
    (r"lib[a-z0-9_]+\.a\(", "import thunks"),
]
# Output sections that a stripped program keeps on disk (no .bss, no debug).
KEPT_SECTIONS = re.compile(r"^\.(text|data|rdata|eh_frame|idata|CRT|tls|rsrc)$")


class Failure(Exception):
    pass


# Tables: tab-separated, a header row naming the columns.

def read_table(path, columns):
    """The rows of a table as dicts; every column in `columns` must be there."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise Failure(f"cannot read {path}: {e.strerror}")
    if not lines:
        raise Failure(f"{path} is empty, not even a header row")
    header = lines[0].split("\t")
    missing = [c for c in columns if c not in header]
    if missing:
        raise Failure(f"{path}: no column {', '.join(missing)} in its header row")
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != len(header):
            raise Failure(f"{path}:{number}: {len(fields)} fields, the header has {len(header)}")
        rows.append(dict(zip(header, fields)))
    return header, rows


def write_table(path, header, rows):
    with open(path, "w", encoding="utf-8") as f:
        for fields in [header] + [[row[c] for c in header] for row in rows]:
            f.write("\t".join(fields) + "\n")


def replace_file(path):
    """Puts PATH.new in the place of PATH."""
    os.replace(path + ".new", path)


# begin: the machine and its load before the run.

def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")


def cpu_name():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.rstrip("\n").rsplit(": ", 1)[-1]
    return ""


def wine_version():
    try:
        return subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""


def begin(directory, mode, options, only):
    path = os.path.join(directory, "environment.tsv")
    if only and os.path.exists(path) and os.path.exists(os.path.join(directory, "results.tsv")):
        header, rows = read_table(path, ENVIRONMENT_COLUMNS)
        rows.append({"key": "rerun", "value": f"{only} on {now()}, load average {load_average()}"})
    else:
        uname = os.uname()
        facts = [("date", now()), ("cpu", cpu_name()), ("cores", str(len(os.sched_getaffinity(0)))),
                 ("wine", wine_version()), ("kernel", f"{uname.sysname} {uname.release}"),
                 ("load_before", load_average()), ("mode", mode), ("options", options)]
        header, rows = ENVIRONMENT_COLUMNS, [{"key": k, "value": v} for k, v in facts]
    write_table(path + ".new", header, rows)
    # The harness programs append their rows here; the first writes the header.
    open(os.path.join(directory, "results.tsv.new"), "w").close()


# sizes: files, probes and linker maps.

def map_group(input_file):
    for pattern, group in MAP_GROUPS:
        if re.search(pattern, input_file):
            return group
    return "other"


def map_bytes(path):
    """Bytes by group of input files, from a GNU ld map, in the sections a
    stripped program keeps."""
    groups = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for section in linker_map.input_sections(f):
            if KEPT_SECTIONS.match(section.output):
                group = map_group(section.origin)
                groups[group] = groups.get(group, 0) + section.size
    return sorted(((g, b) for g, b in groups.items() if b > 0), key=lambda gb: (-gb[1], gb[0]))


def file_size(path):
    if not os.path.isfile(path):
        raise Failure(f"{path} was not built")
    return os.path.getsize(path)


def sizes(build, dist, directory):
    maps = os.path.join(build, "bench", "maps")
    programs = sorted(glob.glob(os.path.join(dist, "*.exe")))
    if not programs:
        raise Failure(f"no program in {dist}")
    rows = []

    def add(program, item, value):
        rows.append({"program": program, "item": item, "bytes": str(value)})

    for exe in programs:
        name = os.path.basename(exe)[:-len(".exe")]
        add(name, "file", file_size(exe))
        add(name, "map-variant-file", file_size(os.path.join(maps, name + ".exe")))
    for probe, _ in PROBES:
        add(probe, "probe", file_size(os.path.join(build, "bench", probe + ".exe")))
    for path in sorted(glob.glob(os.path.join(maps, "*.map"))):
        name = os.path.basename(path)[:-len(".map")]
        for group, value in map_bytes(path):
            add(name, "map:" + group, value)
    path = os.path.join(directory, "sizes.tsv")
    write_table(path + ".new", SIZES_COLUMNS, rows)
    replace_file(path)


# end: the new rows in place, then the report.

def take_new_results(directory, only):
    """Puts the rows of results.tsv.new in place: all of them, or with
    `only`, in the place of that case's rows."""
    path = os.path.join(directory, "results.tsv")
    new_path = path + ".new"
    if only and os.path.exists(path):
        header, rows = read_table(path, RESULTS_COLUMNS)
        rows = [row for row in rows if row["case"] != only]
        if os.path.getsize(new_path) > 0:
            new_header, new_rows = read_table(new_path, RESULTS_COLUMNS)
            if new_header != header:
                raise Failure(f"{new_path}: its columns are not those of {path}; run every case again")
            rows += new_rows
        write_table(new_path, header, rows)
    else:
        read_table(new_path, RESULTS_COLUMNS)
    replace_file(path)


def end(directory, command, only):
    take_new_results(directory, only)
    if not only:
        with open(os.path.join(directory, "environment.tsv.new"), "a", encoding="utf-8") as f:
            f.write(f"load_after\t{load_average()}\n")
    replace_file(os.path.join(directory, "environment.tsv"))
    report(directory, command)


# report: RESULTS.md and the plots.

def number(text):
    """A figure as the tables show it: three significant digits, or whole."""
    if text in ("-", ""):
        return "-"
    v = float(text)
    a = abs(v)
    if a >= 100:
        return "%.0f" % v
    if a >= 10:
        return "%.1f" % v
    if a >= 1:
        return "%.2f" % v
    return "%.3g" % v


def spread(row, side, unit):
    return (f"{number(row[side + '_median'])} {unit} "
            f"[{number(row[side + '_min'])} - {number(row[side + '_max'])}]")


def verdict(row):
    target = float(row["target"])
    ratio = float(row["ratio_median"])
    if target == 0:
        return "context"
    if row["better"] == "lower":
        return "met" if ratio <= target else "**missed by %.0f%%**" % ((ratio / target - 1) * 100)
    return "met" if ratio >= target else "**missed by %.0f%%**" % ((1 - ratio / target) * 100)


def target_text(row):
    target = float(row["target"])
    if target == 0:
        return "-"
    return ("<= " if row["better"] == "lower" else ">= ") + "%.2f x" % target


def notes(case):
    try:
        with open(os.path.join(NOTES, case + ".md"), encoding="utf-8") as f:
            return [line + "\n" for line in f.read().splitlines()]
    except FileNotFoundError:
        return []


def plot(directory, rows, case, title, xlabel, ours_label):
    """Writes DIR/<case>.png; returns whether it did."""
    png = os.path.join(directory, case + ".png")
    points = {}
    for row in rows:
        if row["case"] != case or float(row["size"]) <= 0:
            continue
        # Every row measures ours again; the first row of a size gives its point.
        points.setdefault(("ours", float(row["size"])), (row["size"], row["ours_median"]))
        points.setdefault((row["platform"], float(row["size"])), (row["size"], row["platform_median"]))
    if not points:
        if os.path.exists(png):
            os.remove(png)
        return False
    if shutil.which("gnuplot") is None:
        print(f"bench: no gnuplot, plot {png} skipped", file=sys.stderr)
        return False
    data = os.path.join(directory, case + ".plot.tsv")
    names = []
    with open(data, "w", encoding="utf-8") as f:
        for (name, _), (size, value) in sorted(points.items()):
            f.write(f"{size}\t{value}\t{name}\n")
            if name not in names:
                names.append(name)
    lines = []
    for name in names:
        label = (ours_label if name == "ours" else name).replace('"', '\\"')
        lines.append(f'"{data}" using 1:(strcol(3) eq "{name}" ? $2 : 1/0) '
                     f'with linespoints title "{label}"')
    script = "\n".join([
        'set terminal pngcairo size 800,500 font "DejaVu Sans,10"',
        f'set output "{png}"',
        f'set title "{title}"',
        f'set xlabel "{xlabel}"',
        'set ylabel "median time (ms)"',
        "set logscale xy",
        "set autoscale xfix",
        "set offsets graph 0.05, graph 0.05, 0, 0",
        "set grid",
        "set key left top",
        'set datafile separator "\\t"',
        "plot " + ", ".join(lines),
    ]) + "\n"
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    except subprocess.CalledProcessError:
        raise Failure(f"gnuplot could not write {png}")
    finally:
        os.remove(data)
    return True


def introduction(environment, command):
    def get(key):
        return next((row["value"] for row in environment if row["key"] == key), "")

    out = [
        "# Benchmark results\n",
        "\n",
        f"Measured {get('date')} on {get('cores')} cores ({get('cpu')}), {get('kernel')}, {get('wine')};\n",
        f"load average {get('load_before')} before the run and {get('load_after')} after it"
        " (other work shared the machine).\n",
        "Release build as shipped (`dist/`, `-O3`, static, stripped), run under Wine with a warm wineserver.\n",
        "\n",
    ]
    reruns = [row["value"] for row in environment if row["key"] == "rerun"]
    out += [f"Measured again later: {rerun}.\n" for rerun in reruns]
    if reruns:
        out.append("\n")
    out += [
        f"Reproduce: `{command}` (set-up, build, prefix, every case; options `{get('options')}`).\n",
        "The benchmarks use a prefix of their own, `build/bench-wineprefix`; with it started\n",
        "(`sh scripts/wineprefix.sh $PWD/build/bench-wineprefix start`), one case again, its rows replaced\n",
        "here: `sh scripts/bench.sh build --only <case>`; one case alone, printing its rows:\n",
        "`KIVO_WINEPREFIX=$PWD/build/bench-wineprefix cmake/wine-run.sh build/bench/<case>_bench.exe`\n",
        "(`--runs N --warmup N --smoke`).\n",
        "\n",
        "How to read the tables: each figure is measured in one run of its harness program, the sides\n",
        "interleaved (A B A B ...) after warm-up rounds; the column gives the median of the rounds with\n",
        "[min - max] beside it. The ratio is taken per round and its median given: ours / platform for\n",
        "times and memory (lower is better), our rate / the platform's for throughput (higher is better).\n",
        "Rows marked *context* have no target; they show where a cost comes from.\n",
        "\n",
    ]
    return out


def check_measured(rows):
    """Every case has rows, and every row measured rounds."""
    unmeasured = [case for case, _ in CASES if not any(row["case"] == case for row in rows)]
    if unmeasured:
        raise Failure(f"no rows of {', '.join(unmeasured)}: was its benchmark built and run?")
    for row in rows:
        if int(row["runs"]) <= 0:
            raise Failure(f"{row['case']}: \"{row['label']}\" has no measured round")


def case_tables(rows, plotted):
    by_case = {case: [row for row in rows if row["case"] == case] for case, _ in CASES}
    out = ["## Summary\n", "\n", "| Case | Figures | Met | Missed | Verdict |\n", "|---|---|---|---|---|\n"]
    for case, title in CASES:
        judged = [verdict(row) for row in by_case[case] if float(row["target"]) != 0]
        met = judged.count("met")
        missed = len(judged) - met
        out.append(f"| {title} | {len(judged)} | {met} | {missed} | {'missed' if missed else 'met'} |\n")
    out += ["| 8. Size | see below | | | |\n", "\n"]
    for case, title in CASES:
        out += [f"## {title}\n", "\n"]
        if case in plotted:
            out += [f"![{title}]({case}.png)\n", "\n"]
        out += ["| Measured | Ours | Platform way | Platform | Ratio | Target | Verdict |\n",
                "|---|---|---|---|---|---|---|\n"]
        for row in by_case[case]:
            label = row["label"] if row["note"] == "-" else f"{row['label']} (*{row['note']}*)"
            unit = row["unit"]
            out.append(f"| {label} | {spread(row, 'ours', unit)} | {row['platform']} | "
                       f"{spread(row, 'platform', unit)} | {spread(row, 'ratio', 'x')} | "
                       f"{target_text(row)} | {verdict(row)} |\n")
        out.append("\n")
        out += notes(case)
        out.append("\n")
    return out


def kb(value):
    return "%.1f KB" % (value / 1000)


def size_tables(rows):
    programs = [row["program"] for row in rows if row["item"] == "file"]
    if not programs:
        raise Failure("no program in the size rows")
    files = {row["program"]: int(row["bytes"]) for row in rows if row["item"] == "file"}
    relinks = {row["program"]: int(row["bytes"]) for row in rows if row["item"] == "map-variant-file"}
    probes = {row["program"]: int(row["bytes"]) for row in rows if row["item"] == "probe"}
    groups = {}  # group: {program: bytes}, in the order the rows name them
    for row in rows:
        if row["item"].startswith("map:"):
            groups.setdefault(row["item"][len("map:"):], {})[row["program"]] = int(row["bytes"])
    missing = [probe for probe, _ in PROBES if probe not in probes]
    if missing:
        raise Failure(f"no size of the probe {', '.join(missing)}")

    empty = probes["empty_gui"]
    everything = probes["probe_all_gui"]
    out = [
        "## 8. Size\n",
        "\n",
        "Required dependencies, as size probes (the empty program plus one dependency, built with the\n",
        "programs' flags; the cost is the difference to the empty program):\n",
        "\n",
        "| Probe | File size | Cost over the empty program |\n",
        "|---|---|---|\n",
    ]
    out += [f"| {label} | {kb(probes[probe])} | {kb(probes[probe] - empty)} |\n" for probe, label in PROBES]
    out += [
        "\n",
        "| Program | File size (stripped, as shipped) | Required dependencies (probe of all) | The rest"
        " | Target | Verdict |\n",
        "|---|---|---|---|---|---|\n",
    ]
    for program in programs:
        size = files[program]
        rest = size - everything
        judged = "met" if rest < SIZE_TARGET else "**missed by %.0f%%**" % ((rest / SIZE_TARGET - 1) * 100)
        out.append(f"| {program} | {kb(size)} ({size} bytes) | {kb(everything)} | {kb(rest)} | < 150 KB"
                   f" | {judged} |\n")
    out += [
        "\n",
        "By the linker map (input sections kept in a stripped program, by group of input files; the\n",
        "program relinked with `-Wl,-Map`, file size of that relink in the last row):\n",
        "\n",
        "| Group |" + "".join(f" {p} |" for p in programs) + "\n",
        "|---|" + "---|" * len(programs) + "\n",
    ]
    for group, by_program in groups.items():
        cells = [kb(by_program[p]) if p in by_program else "-" for p in programs]
        out.append(f"| {group} |" + "".join(f" {c} |" for c in cells) + "\n")
    cells = [kb(relinks[p]) if p in relinks else "-" for p in programs]
    out.append("| file size of the relink |" + "".join(f" {c} |" for c in cells) + "\n")
    out.append("\n")
    out += notes("size")
    return out


def report(directory, command):
    _, environment = read_table(os.path.join(directory, "environment.tsv"), ENVIRONMENT_COLUMNS)
    _, results = read_table(os.path.join(directory, "results.tsv"), RESULTS_COLUMNS)
    _, size_rows = read_table(os.path.join(directory, "sizes.tsv"), SIZES_COLUMNS)
    check_measured(results)
    plotted = {case for case, *labels in PLOTS if plot(directory, results, case, *labels)}
    text = introduction(environment, command) + case_tables(results, plotted) + size_tables(size_rows)
    with open(os.path.join(directory, "RESULTS.md"), "w", encoding="utf-8") as f:
        f.write("".join(text))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    commands = parser.add_subparsers(dest="command", required=True)
    command = commands.add_parser("begin")
    command.add_argument("directory")
    command.add_argument("mode")
    command.add_argument("options")
    command.add_argument("--only")
    command.set_defaults(run=lambda a: begin(a.directory, a.mode, a.options, a.only))
    command = commands.add_parser("sizes")
    command.add_argument("build")
    command.add_argument("dist")
    command.add_argument("directory")
    command.set_defaults(run=lambda a: sizes(a.build, a.dist, a.directory))
    command = commands.add_parser("end")
    command.add_argument("directory")
    command.add_argument("reproduce")
    command.add_argument("--only")
    command.set_defaults(run=lambda a: end(a.directory, a.reproduce, a.only))
    command = commands.add_parser("report")
    command.add_argument("directory")
    command.add_argument("reproduce")
    command.set_defaults(run=lambda a: report(a.directory, a.reproduce))
    args = parser.parse_args()
    try:
        args.run(args)
    except Failure as e:
        print(f"bench: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
