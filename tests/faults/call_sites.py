"""Names for addresses in a stripped program, from its linker map.

The map of the very link that made the program (cmake/Program.cmake writes
it) tells which input section of which object file holds an address; the
object's own symbol table, local functions included, tells which function
of that section it is.  So a caller's address relative to the image base
becomes "function+0xoffset (object)".
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import linker_map  # noqa: E402

OBJDUMP = "i686-w64-mingw32-objdump"
CODE_OUTPUT = ".text"

# "[ 13](sec  1)(fl 0x00)(ty   20)(scl   2) (nx 0) 0x00000020 name"
_SYMBOL = re.compile(r"^\[\s*\d+\]\(sec\s+(\d+)\)\(fl 0x[0-9a-f]+\)\(ty\s+([0-9a-f]+)\)\(scl\s+\d+\) \(nx \d\) "
                     r"0x([0-9a-f]+) (.+)$")
# "  3 .text$_ZN4List... 00000030  00000000 ..."
_HEADER = re.compile(r"^\s*(\d+) (\S+)\s+[0-9a-f]{8}\s")
_MEMBER = re.compile(r"^(\S+):\s+file format ")
_FUNCTION_TYPE = "20"


def code_sections(text):
    """The image base and the input sections of the program's code, by
    address, from the text of its map."""
    lines = text.splitlines()
    sections = [s for s in linker_map.input_sections(lines) if s.output == CODE_OUTPUT and s.size > 0]
    sections.sort(key=lambda s: s.address)
    return linker_map.image_base(lines), sections


def split_origin(origin):
    """("archive", "member") for "lib.a(member)", ("object", None) otherwise."""
    match = re.match(r"^(.*)\((.*)\)$", origin)
    return (match.group(1), match.group(2)) if match else (origin, None)


def parse_symbols(objdump_t, objdump_h):
    """{member: {section name: [(offset, function)]}} from objdump -t -C and
    objdump -h of one object file (one member, named as objdump names the
    file) or archive."""
    names = {}
    member = None
    for line in objdump_h.splitlines():
        head = _MEMBER.match(line)
        if head:
            member = head.group(1)
            continue
        header = _HEADER.match(line)
        if header:
            names.setdefault(member, {})[int(header.group(1)) + 1] = header.group(2)
    symbols = {}
    member = None
    for line in objdump_t.splitlines():
        head = _MEMBER.match(line)
        if head:
            member = head.group(1)
            continue
        symbol = _SYMBOL.match(line)
        if not symbol or symbol.group(2) != _FUNCTION_TYPE:
            continue
        section = names.get(member, {}).get(int(symbol.group(1)))
        if section:
            symbols.setdefault(member, {}).setdefault(section, []).append(
                (int(symbol.group(3), 16), symbol.group(4)))
    for sections in symbols.values():
        for entries in sections.values():
            entries.sort()
    return symbols


class Resolver:
    """Resolves relative addresses of the program whose map is `map_path`;
    the map's relative object paths are below `build_dir`."""

    def __init__(self, map_path, build_dir, objdump=OBJDUMP):
        with open(map_path, encoding="utf-8", errors="replace") as f:
            self.image_base, self.sections = code_sections(f.read())
        self.build_dir = build_dir
        self.objdump = objdump
        self.objects = {}

    def _symbols(self, path, member):
        if path not in self.objects:
            full = path if os.path.isabs(path) else os.path.join(self.build_dir, path)
            try:
                table = subprocess.run([self.objdump, "-t", "-C", full], capture_output=True, text=True,
                                       check=True).stdout
                headers = subprocess.run([self.objdump, "-h", full], capture_output=True, text=True,
                                         check=True).stdout
                self.objects[path] = parse_symbols(table, headers)
            except (OSError, subprocess.CalledProcessError):
                self.objects[path] = {}
        symbols = self.objects[path]
        if member is None:
            return next(iter(symbols.values()), {})
        return symbols.get(member, {})

    def section_of(self, rva):
        address = self.image_base + rva
        for section in self.sections:
            if section.address <= address < section.address + section.size:
                return section, address - section.address
        return None, 0

    def resolve(self, rva):
        """(function, offset in it, object's file name); the function is None
        when the object has no symbol there, the object too when the map has
        no section there."""
        section, offset = self.section_of(rva)
        if section is None:
            return None, rva, None
        path, member = split_origin(section.origin)
        candidates = [entry for entry in self._symbols(path, member).get(section.name, []) if entry[0] <= offset]
        origin = os.path.basename(member or path)
        if not candidates:
            return None, offset, origin
        start, name = candidates[-1]
        return name, offset - start, origin

    def describe(self, rva):
        function, offset, origin = self.resolve(rva)
        if origin is None:
            return "0x%x (outside the map's code)" % rva
        if function is None:
            return "%s+0x%x" % (origin, offset)
        return "%s+0x%x (%s)" % (function, offset, origin)
