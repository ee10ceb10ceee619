#!/usr/bin/env python3
"""The rooms of support/: no room includes a room that includes it back."""
import os
import re
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SUPPORT = os.path.join(ROOT, "support")
INCLUDE = re.compile(r'^\s*#\s*include\s*"(support/[^"]+)"', re.MULTILINE)
# The files at the top of support/ form a room of their own.
TOP = "(top)"


def room_of(relative_path):
    """The room of a path below support/ ("log/log.h" -> "log")."""
    parts = relative_path.split("/")
    return parts[0] if len(parts) > 1 else TOP


def room_includes(support_dir):
    """Each room's includes of other rooms: {room: {included room: first including file}}."""
    edges = {}
    for folder, _, names in os.walk(support_dir):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, support_dir).replace(os.sep, "/")
            source = room_of(relative)
            edges.setdefault(source, {})
            with open(path, encoding="utf-8") as text:
                for included in INCLUDE.findall(text.read()):
                    target = room_of(included[len("support/"):])
                    if target != source:
                        edges[source].setdefault(target, relative)
    return edges


def cycle(edges):
    """One chain of rooms that comes back to its start, or None."""
    done = set()

    def visit(room, chain):
        if room in chain:
            return chain[chain.index(room):] + [room]
        if room in done:
            return None
        for target in sorted(edges.get(room, {})):
            found = visit(target, chain + [room])
            if found:
                return found
        done.add(room)
        return None

    for room in sorted(edges):
        found = visit(room, [])
        if found:
            return found
    return None


class RoomsTest(unittest.TestCase):
    def test_no_room_includes_a_room_that_includes_it_back(self):
        edges = room_includes(SUPPORT)
        found = cycle(edges)
        if found:
            steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(found, found[1:])]
            self.fail("include cycle between rooms: " + ", ".join(steps))

    def test_a_cycle_through_rooms_is_found(self):
        # The finder itself, on a graph that has one two rooms away.
        edges = {"log": {"process": "log/log.cpp"}, "process": {"text": "process/a.cpp"},
                 "text": {"log": "text/b.cpp"}, "win": {}}
        self.assertEqual(cycle(edges), ["log", "process", "text", "log"])
        self.assertIsNone(cycle({"log": {"win": "log/log.cpp"}, "win": {}}))


if __name__ == "__main__":
    unittest.main()
