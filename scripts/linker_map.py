"""Reading GNU ld's map (-Wl,-Map): the input sections of each output
section, where they lie and which input file they come from.

An input section's line is " NAME ADDRESS SIZE FILE", or NAME alone on a
line when it is long, with the rest on the next line.  Only the memory map
counts: the list of archive members before it has lines of the same shape.
"""

import re

_STARTS = "Linker script and memory map"
_OUTPUT = re.compile(r"[^ ]")
_WHOLE = re.compile(r" ([^ ]+) +0x([0-9a-f]+) +0x([0-9a-f]+) +([^ ].*)$")
_NAME_ALONE = re.compile(r" ([^ *]+)$")
_REST = re.compile(r"  +0x([0-9a-f]+) +0x([0-9a-f]+) +([^ ].*)$")
_IMAGE_BASE = re.compile(r" +0x([0-9a-f]+) +__image_base__ = ")


class InputSection:
    def __init__(self, output, name, address, size, origin):
        self.output, self.name, self.address, self.size, self.origin = output, name, address, size, origin


def input_sections(lines):
    """Each input section of the memory map, in the map's order."""
    started = False
    output = ""
    pending = ""
    for line in lines:
        line = line.rstrip("\n")
        if line.startswith(_STARTS):
            started = True
            continue
        if not started:
            continue
        if _OUTPUT.match(line):
            output, pending = line.split()[0], ""
            continue
        whole = _WHOLE.match(line)
        if whole:
            pending = ""
            yield InputSection(output, whole.group(1), int(whole.group(2), 16), int(whole.group(3), 16),
                               whole.group(4).strip())
            continue
        alone = _NAME_ALONE.fullmatch(line)
        if alone:
            pending = alone.group(1)
            continue
        rest = _REST.match(line)
        if pending and rest:
            yield InputSection(output, pending, int(rest.group(1), 16), int(rest.group(2), 16),
                               rest.group(3).strip())
        pending = ""


def image_base(lines, default=0x400000):
    """The image base the map's addresses assume."""
    for line in lines:
        match = _IMAGE_BASE.match(line)
        if match:
            return int(match.group(1), 16)
    return default
