#!/usr/bin/env python3
"""The benchmark report's reading of linker maps and tables."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import bench_report  # noqa: E402

LIB = "/usr/lib/gcc/i686-w64-mingw32/12-posix/../../../../i686-w64-mingw32/lib/../lib"
GCC = "/usr/lib/gcc/i686-w64-mingw32/12-posix"

# The shapes of GNU ld's map: lines before the memory map, an input section
# on one line, a long one whose address and size are on the next line, symbol
# lines, and output sections a stripped program does not keep.
MAP = f"""Archive member included to satisfy reference by file (symbol)
 .text          0x00401000     0x9999 {GCC}/libstdc++.a(locale.o)

Linker script and memory map

                0x00400000                        __image_base__ = 0x400000
LOAD {LIB}/crt2.o
.text           0x00401000    0x1234
 *(.text)
 .text          0x00401000      0x100 {LIB}/crt2.o
                0x00401000                __mingw_invalidParameterHandler
 .text          0x00401100      0x200 uninstaller/CMakeFiles/x.dir/main.cpp.obj
 .text._ZNSt6locale5_ImplC2Ej
                0x00401300      0x400 {GCC}/libstdc++.a(locale_init.o)
 .text._ZSt9terminatev
                0x00401700       0x40 {GCC}/libstdc++.a(eh_terminate.o)
 .text          0x00401740        0x0 {GCC}/libstdc++.a(cp-demangle.o)
.rdata          0x00402000      0x300
 .rdata         0x00402000       0x30 support/libkivo_support.a(log.cpp.obj)
 .rdata         0x00402030       0x10 {LIB}/libkernel32.a(dshfs00123.o)
.bss            0x00403000      0x100
 .bss           0x00403000       0x80 {LIB}/crt2.o
.debug_info     0x00000000     0x5000
 .debug_info    0x00000000     0x5000 {LIB}/crt2.o
.rsrc           0x00404000      0x200
 .rsrc          0x00404000      0x150 uninstaller/CMakeFiles/x.dir/kivoUninstall.rc.res
"""

RESULT_HEADER = "\t".join(bench_report.RESULTS_COLUMNS)


def result_row(case, label, runs="9", target="1.1"):
    values = {c: "1" for c in bench_report.RESULTS_COLUMNS}
    values.update({"case": case, "label": label, "unit": "ms", "platform": "p", "better": "lower",
                   "target": target, "runs": runs, "note": "-"})
    return "\t".join(values[c] for c in bench_report.RESULTS_COLUMNS)


def every_case(*extra):
    return [result_row(case, "one") for case, _ in bench_report.CASES] + list(extra)


class BenchReportTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = self.scratch.name

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, name, lines):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        return path

    def test_map_bytes_by_group_in_the_sections_kept_on_disk(self):
        groups = dict(bench_report.map_bytes(self.write("x.map", [MAP])))
        self.assertEqual(groups, {
            "C runtime start-up and helpers (mingw-w64)": 0x100,
            "ours (with the Boost templates they instantiate)": 0x200 + 0x30,
            "libstdc++: locale and iostreams": 0x400,
            "libstdc++: other (exceptions, strings, containers)": 0x40,
            "import thunks": 0x10,
            "resources (icon, manifest, version)": 0x150,
        })

    def test_figures_keep_three_digits(self):
        cases = [("136.792", "137"), ("48.6737", "48.7"), ("1.87287", "1.87"), ("0.92229", "0.922"),
                 ("-4.5847", "-4.58"), ("0", "0"), ("-", "-"), ("", "-")]
        for text, shown in cases:
            with self.subTest(text=text):
                self.assertEqual(bench_report.number(text), shown)

    def test_columns_are_found_by_name_in_any_order(self):
        columns = list(reversed(bench_report.RESULTS_COLUMNS))
        row = result_row("log", "a line").split("\t")[::-1]
        path = self.write("results.tsv", ["\t".join(columns), "\t".join(row)])
        _, rows = bench_report.read_table(path, bench_report.RESULTS_COLUMNS)
        self.assertEqual((rows[0]["case"], rows[0]["label"], rows[0]["runs"]), ("log", "a line", "9"))

    def test_tables_that_cannot_be_read_fail(self):
        cases = [
            ("no header", []),
            ("a column missing", [RESULT_HEADER.replace("\tnote", ""), result_row("log", "x").rsplit("\t", 1)[0]]),
            ("a row of another width", [RESULT_HEADER, result_row("log", "x") + "\textra"]),
        ]
        for label, lines in cases:
            with self.subTest(label):
                with self.assertRaises(bench_report.Failure):
                    bench_report.read_table(self.write("t.tsv", lines), bench_report.RESULTS_COLUMNS)

    def test_unmeasured_results_fail_the_report(self):
        cases = [
            ("a case without rows", every_case()[1:]),
            ("a row without measured rounds", every_case(result_row("restart", "placeholder", runs="0"))),
        ]
        for label, lines in cases:
            with self.subTest(label):
                _, rows = bench_report.read_table(self.write("r.tsv", [RESULT_HEADER] + lines),
                                                  bench_report.RESULTS_COLUMNS)
                with self.assertRaises(bench_report.Failure):
                    bench_report.check_measured(rows)

    def test_one_case_again_replaces_only_its_rows(self):
        self.write("results.tsv", [RESULT_HEADER, result_row("text", "old"), result_row("log", "old"),
                                   result_row("dispatch", "old")])
        self.write("results.tsv.new", [RESULT_HEADER, result_row("log", "new"), result_row("log", "newer")])
        bench_report.take_new_results(self.dir, "log")
        _, rows = bench_report.read_table(os.path.join(self.dir, "results.tsv"), bench_report.RESULTS_COLUMNS)
        self.assertEqual([(r["case"], r["label"]) for r in rows],
                         [("text", "old"), ("dispatch", "old"), ("log", "new"), ("log", "newer")])

    def test_one_case_again_with_other_columns_fails(self):
        self.write("results.tsv", [RESULT_HEADER + "\textra", result_row("log", "old") + "\tx"])
        self.write("results.tsv.new", [RESULT_HEADER, result_row("log", "new")])
        with self.assertRaises(bench_report.Failure):
            bench_report.take_new_results(self.dir, "log")


if __name__ == "__main__":
    unittest.main()
