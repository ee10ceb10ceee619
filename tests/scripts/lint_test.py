#!/usr/bin/env python3
"""What `make lint` makes of clang-tidy's output and of the suppressions."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import lint  # noqa: E402

ROOT = lint.ROOT
SYSTEM_HEADER = "/usr/i686-w64-mingw32/include/winbase.h"

# Two files' runs: both include support/log.h, whose finding each reports;
# the second's own finding sits in a system header, with its note in a
# product file.
FIRST_RUN = f"""{ROOT}/support/log.h:12:3: warning: the value returned by this function should be used [cert-err33-c]
  std::fputs(text, stdout);
  ^
{ROOT}/support/log.h:12:3: note: cast the expression to void to silence this warning
{ROOT}/support/folders.cpp:78:10: warning: constness of 'path' prevents automatic move [performance-no-automatic-move]
  return path;
         ^
"""
SECOND_RUN = f"""{SYSTEM_HEADER}:1111:14: warning: function 'WinMain' has a definition with different parameter names [readability-inconsistent-declaration-parameter-name]
  int WINAPI WinMain (HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);
             ^
{ROOT}/uninstaller/main.cpp:17:12: note: the definition seen here
{ROOT}/support/log.h:12:3: warning: the value returned by this function should be used [cert-err33-c]
  std::fputs(text, stdout);
  ^
{ROOT}/support/log.h:12:3: note: cast the expression to void to silence this warning
"""


class FindingsTest(unittest.TestCase):
    def test_each_finding_once_with_its_lines_and_paths_from_the_root(self):
        findings = lint.unique_findings([lint.parse_findings(FIRST_RUN), lint.parse_findings(SECOND_RUN)])
        self.assertEqual([(f.path, f.line, f.check) for f in findings], [
            (SYSTEM_HEADER, 1111, "readability-inconsistent-declaration-parameter-name"),
            ("support/folders.cpp", 78, "performance-no-automatic-move"),
            ("support/log.h", 12, "cert-err33-c"),
        ])
        header = findings[2].text
        self.assertEqual(header[0], "support/log.h:12:3: warning: the value returned by this function should be "
                                    "used [cert-err33-c]")
        self.assertEqual(header[-1], "support/log.h:12:3: note: cast the expression to void to silence this warning")
        self.assertIn("uninstaller/main.cpp:17:12: note: the definition seen here", findings[0].text)

    def test_output_without_findings_has_none(self):
        self.assertEqual(lint.parse_findings("2 warnings generated.\n"), [])

    def test_only_the_product_folders_are_product_code(self):
        rows = [
            ("support/log.cpp", True),
            ("support/dispatch/global_queue.cpp", True),
            ("uninstaller/main.cpp", True),
            ("restarter/restart.cpp", True),
            ("tests/support/log_test.cpp", False),
            ("bench/registry_bench.cpp", False),
            ("supporting/other.cpp", False),
        ]
        for path, expected in rows:
            with self.subTest(path=path):
                self.assertEqual(lint.is_product_file(os.path.join(ROOT, path)), expected)


class SuppressionTest(unittest.TestCase):
    def test_a_suppression_names_its_checks_and_gives_its_reason(self):
        rows = [
            ("x();  // NOLINT(cert-err33-c): nothing is left to tell", True),
            ("// NOLINTNEXTLINE(cert-err33-c,cert-err58-cpp): the platform fixes it", True),
            ("// NOLINTBEGIN(readability-magic-numbers): the layout as the standard writes it", True),
            ("// NOLINTEND(readability-magic-numbers)", True),
            ("int no_suppression = 0;", True),
            ("x();  // NOLINT", False),
            ("x();  // NOLINT(cert-err33-c)", False),
            ("x();  // NOLINT(cert-err33-c):", False),
            ("x();  // NOLINT(cert-*): all of them", False),
            ("// NOLINTNEXTLINE because", False),
            ("// NOLINTEND", False),
            ("x();  // NOLINT(cert-err33-c): why  // NOLINT", False),
        ]
        for line, accepted in rows:
            with self.subTest(line=line):
                findings = lint.suppression_findings("support/x.cpp", "first line\n" + line + "\n")
                self.assertEqual(findings == [], accepted)
                for finding in findings:
                    self.assertEqual((finding.path, finding.line, finding.check),
                                     ("support/x.cpp", 2, "lint-suppression"))


if __name__ == "__main__":
    unittest.main()
