#!/usr/bin/env python3
"""Naming call sites of a stripped program from its map and its objects."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_sites  # noqa: E402

LIB = "/usr/lib/gcc/i686-w64-mingw32/12-posix/../../../../i686-w64-mingw32/lib/../lib"

# A discarded section, listed before the memory map; a whole input section
# on one line; a long name alone on its line; a section of another output
# section.
MAP = f"""Discarded input sections

 .text          0x00000000       0x40 uninstaller/libcore.a(flow.cpp.obj)

Linker script and memory map

                0x00800000                        __image_base__ = 0x800000
.text           0x00801000     0x2000
 .text          0x00801000      0x100 {LIB}/crt2.o
                0x00801040                WinMainCRTStartup
 .text          0x00801100      0x300 uninstaller/libcore.a(flow.cpp.obj)
                0x00801200                kivo::RunUninstall(char const*)
 .text$_ZN4ListI19KivoCriticalSectionE5ClearEv
                0x00801400       0x30 uninstaller/libcore.a(flow.cpp.obj)
 .text          0x00801430       0x50 uninstaller/libcore.a(other.cpp.obj)
.rdata          0x00803000      0x100
 .rdata         0x00803000      0x100 uninstaller/libcore.a(flow.cpp.obj)
"""

# objdump -h and -t -C of the archive: section numbers are one more than
# the header's index; two members have a .text each.
HEADERS = """In archive uninstaller/libcore.a:

flow.cpp.obj:     file format pe-i386

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         00000300  00000000  00000000  000002bc  2**4
  1 .data         00000004  00000000  00000000  0000037c  2**2
  2 .text$_ZN4ListI19KivoCriticalSectionE5ClearEv 00000030  00000000  00000000  00000380  2**4

other.cpp.obj:     file format pe-i386

Sections:
Idx Name          Size      VMA       LMA       File off  Algn
  0 .text         00000050  00000000  00000000  000002bc  2**4
"""

SYMBOLS = """In archive uninstaller/libcore.a:

flow.cpp.obj:     file format pe-i386

SYMBOL TABLE:
[  2](sec  1)(fl 0x00)(ty   20)(scl   3) (nx 0) 0x00000000 (anonymous namespace)::UserSaysYes(char const*)
[  3](sec  1)(fl 0x00)(ty    0)(scl   3) (nx 0) 0x00000080 a_label_not_a_function
[  4](sec  1)(fl 0x00)(ty   20)(scl   2) (nx 0) 0x00000100 kivo::RunUninstall(char const*)
[  5](sec  3)(fl 0x00)(ty   20)(scl   2) (nx 0) 0x00000000 List<KivoCriticalSection>::Clear()
[  6](sec  0)(fl 0x00)(ty   20)(scl   2) (nx 0) 0x00000000 an_import

other.cpp.obj:     file format pe-i386

SYMBOL TABLE:
[  0](sec  1)(fl 0x00)(ty   20)(scl   3) (nx 0) 0x00000010 (anonymous namespace)::Other()
"""


class ResolverTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        path = os.path.join(self.folder.name, "program.map")
        with open(path, "w") as f:
            f.write(MAP)
        self.resolver = call_sites.Resolver(path, self.folder.name)
        self.resolver.objects["uninstaller/libcore.a"] = call_sites.parse_symbols(SYMBOLS, HEADERS)

    def tearDown(self):
        self.folder.cleanup()

    def test_addresses_are_named_by_the_function_that_holds_them(self):
        cases = [
            ("a local function, which the map does not list", 0x1140,
             ("(anonymous namespace)::UserSaysYes(char const*)", 0x40, "flow.cpp.obj")),
            ("past a symbol that is no function", 0x1190,
             ("(anonymous namespace)::UserSaysYes(char const*)", 0x90, "flow.cpp.obj")),
            ("a global function", 0x1204, ("kivo::RunUninstall(char const*)", 0x4, "flow.cpp.obj")),
            ("a COMDAT section whose name stands alone in the map", 0x1410,
             ("List<KivoCriticalSection>::Clear()", 0x10, "flow.cpp.obj")),
            ("the other member's own .text", 0x1440, ("(anonymous namespace)::Other()", 0x0, "other.cpp.obj")),
            ("before the first function of a member", 0x1435, (None, 0x5, "other.cpp.obj")),
            ("an object whose symbols cannot be read", 0x1050, (None, 0x50, "crt2.o")),
            ("outside the code", 0x3010, (None, 0x3010, None)),
        ]
        self.resolver.objects[LIB + "/crt2.o"] = {}
        for label, rva, expected in cases:
            with self.subTest(label):
                self.assertEqual(self.resolver.resolve(rva), expected)

    def test_only_the_code_of_the_memory_map_counts(self):
        self.assertEqual([s.address for s in self.resolver.sections], [0x801000, 0x801100, 0x801400, 0x801430])


if __name__ == "__main__":
    unittest.main()
