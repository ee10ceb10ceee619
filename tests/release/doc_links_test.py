#!/usr/bin/env python3
"""Every relative link of the README and of docs/*.md leads to a file of the
tree, and a link to a heading (`file.md#heading`, `#heading`) to a heading
that file has, by the anchor the repository's web view gives it.  A document
that a run writes (docs/faults.md, by `make fault-test`) may be missing: a
link to it stands, and its headings are checked only when it is there.

Usage: doc_links_test.py --source SOURCE_DIR [--generated docs/faults.md ...]
"""
import argparse
import glob
import os
import re
import sys
import unittest
import urllib.parse

ARGS = None

FENCE = re.compile(r"^(```|~~~)")
CODE_SPAN = re.compile(r"`[^`]*`")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line.strip()):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def anchor(heading):
    """The anchor of a heading as the web view makes it: lower case, no
    punctuation but hyphens and underscores, a hyphen for each blank."""
    text = re.sub(r"[*`]|\[([^\]]*)\]\([^)]*\)", lambda m: m.group(1) or "", heading).lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    with open(path, encoding="utf-8") as f:
        for _, line in prose_lines(f.read()):
            match = HEADING.match(line)
            if match:
                base = anchor(match.group(1))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def links(path):
    with open(path, encoding="utf-8") as f:
        for number, line in prose_lines(f.read()):
            for match in LINK.finditer(CODE_SPAN.sub(lambda m: m.group(0).replace("](", "] ("), line)):
                yield number, match.group(1)


def documents():
    source = ARGS.source
    return [os.path.join(source, "README.md")] + sorted(
        p for p in glob.glob(os.path.join(source, "docs", "*.md")) if not is_generated(p))


def is_generated(path):
    return os.path.relpath(os.path.abspath(path), ARGS.source) in ARGS.generated


def broken(document, target):
    """Why a link is broken, or None."""
    parsed = urllib.parse.urlsplit(target)
    if parsed.scheme or target.startswith("//"):
        return None
    path = urllib.parse.unquote(parsed.path)
    file = document if not path else os.path.normpath(os.path.join(os.path.dirname(document), path))
    if not os.path.exists(file):
        return None if is_generated(file) else "no such file"
    if parsed.fragment and file.endswith(".md") and parsed.fragment not in anchors(file):
        return "no heading #%s there" % parsed.fragment
    return None


class DocLinksTest(unittest.TestCase):
    def test_the_documents_are_there(self):
        for document in documents():
            with self.subTest(document=document):
                self.assertTrue(os.path.isfile(document))

    def test_every_relative_link_resolves(self):
        for document in documents():
            for number, target in links(document):
                with self.subTest(document=os.path.relpath(document, ARGS.source), line=number, link=target):
                    self.assertIsNone(broken(document, target))


class AnchorTest(unittest.TestCase):
    def test_anchors_follow_the_web_views_rule(self):
        cases = [
            ("kivoUninstall", "kivouninstall"),
            ("Waiting for the copy: -wait", "waiting-for-the-copy--wait"),
            ("The crash-loop state", "the-crash-loop-state"),
            ("`make test` and **more**", "make-test-and-more"),
        ]
        for heading, expected in cases:
            with self.subTest(heading=heading):
                self.assertEqual(anchor(heading), expected)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--generated", action="append", default=[])
    ARGS, rest = parser.parse_known_args()
    ARGS.source = os.path.abspath(ARGS.source)
    ARGS.generated = [os.path.normpath(p) for p in ARGS.generated]
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
