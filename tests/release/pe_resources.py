"""Reads the resources of a 32-bit PE file without Windows: the version
block (VS_FIXEDFILEINFO and the StringFileInfo strings) and the manifest."""

import struct

RT_VERSION = 16
RT_MANIFEST = 24

_SECTION_SIZE = 40
_RESOURCE_DIRECTORY_INDEX = 2
_PE32_MAGIC = 0x10B
_SUBDIRECTORY = 0x80000000
_FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


class PeError(Exception):
    pass


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        (nt,) = struct.unpack_from("<I", data, 0x3C)
        if data[nt:nt + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        sections, = struct.unpack_from("<H", data, nt + 6)
        optional_size, = struct.unpack_from("<H", data, nt + 20)
        optional = nt + 24
        magic, = struct.unpack_from("<H", data, optional)
        if magic != _PE32_MAGIC:
            raise PeError("not a 32-bit PE file")
        # PE32: the data directories start 96 bytes into the optional header.
        self.resource_rva, _ = struct.unpack_from("<II", data, optional + 96 + 8 * _RESOURCE_DIRECTORY_INDEX)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, table + i * _SECTION_SIZE + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise PeError("address 0x%x is in no section" % rva)

    def _entries(self, directory):
        named, ids = struct.unpack_from("<HH", self.data, directory + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", self.data, directory + 16 + 8 * i)

    def resource(self, type_id, name_id):
        """The bytes of resource (type_id, name_id) in its first language, or None."""
        if self.resource_rva == 0:
            return None
        root = self.offset(self.resource_rva)
        node = root
        for wanted in (type_id, name_id, None):
            for name, target in self._entries(node):
                if wanted is None or name == wanted:
                    break
            else:
                return None
            node = root + (target & ~_SUBDIRECTORY)
        rva, size = struct.unpack_from("<II", self.data, node)
        start = self.offset(rva)
        return self.data[start:start + size]


def _align4(offset):
    return (offset + 3) & ~3


def _version_node(block, start):
    """One node of a version block: (key, value bytes, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", block, start)
    end = start + length
    key_end = start + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[start + 6:key_end].decode("utf-16-le")
    value_start = _align4(key_end + 2)
    # Text values count their length in UTF-16 units, binary ones in bytes.
    value_size = value_length * 2 if kind == 1 else value_length
    value = block[value_start:min(value_start + value_size, end)]
    children = []
    child = _align4(value_start + value_size)
    while child < end:
        node = _version_node(block, child)
        children.append(node)
        child = _align4(node[3])
    return key, value, children, end


def _text(value):
    return value.decode("utf-16-le").split("\0", 1)[0]


def _dotted(most, least):
    return "%d.%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


class VersionInfo:
    def __init__(self, block):
        key, value, children, _ = _version_node(block, 0)
        if key != "VS_VERSION_INFO":
            raise PeError("version block named %r" % key)
        fields = struct.unpack_from("<13I", value)
        if fields[0] != _FIXED_FILE_INFO_SIGNATURE:
            raise PeError("no VS_FIXEDFILEINFO")
        self.file_version = _dotted(fields[2], fields[3])
        self.product_version = _dotted(fields[4], fields[5])
        self.strings = {}
        for name, _, tables, _ in children:
            if name != "StringFileInfo":
                continue
            for table_name, _, strings, _ in tables:
                for string_key, string_value, _, _ in strings:
                    self.strings[(table_name, string_key)] = _text(string_value)
