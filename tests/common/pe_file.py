"""Reads 32-bit PE files without Windows: the headers, the import tables and
the resources, among them the version block (VS_FIXEDFILEINFO and the
StringFileInfo strings)."""

import struct

IMAGE_DIRECTORY_ENTRY_IMPORT = 1
IMAGE_DIRECTORY_ENTRY_RESOURCE = 2
IMAGE_DIRECTORY_ENTRY_BASERELOC = 5
IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13
RT_VERSION = 16
RT_MANIFEST = 24

_SUBDIRECTORY = 0x80000000
_FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD


class PeError(ValueError):
    pass


class PeFile:
    """The parts of a PE32 file that the tests read."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("not a PE file")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, optional + 68)
        directory_count = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            (_, virtual_size, virtual_address, raw_size,
             raw_offset) = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for virtual_address, size, raw_offset in self.sections:
            if virtual_address <= rva < virtual_address + size:
                return raw_offset + rva - virtual_address
        raise PeError("address %#x lies in no section" % rva)

    def text_at(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self):
        """The DLL names of the import table, then of the delay-import table."""
        return (self._dll_names(IMAGE_DIRECTORY_ENTRY_IMPORT, "<5I", 3)
                + self._dll_names(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, "<8I", 1))

    def _dll_names(self, index, descriptor_format, name_field):
        """The names in a table of descriptors that ends with an empty one."""
        names = []
        rva, _ = self.directory(index)
        while rva:
            descriptor = struct.unpack_from(descriptor_format, self.data, self.offset(rva))
            if not any(descriptor):
                break
            names.append(self.text_at(descriptor[name_field]))
            rva += struct.calcsize(descriptor_format)
        return names

    def resources(self, type_id, name_id=None):
        """The data of every resource of the numeric type (and name, if given),
        in every language."""
        root, _ = self.directory(IMAGE_DIRECTORY_ENTRY_RESOURCE)
        if not root:
            return []
        base = self.offset(root)

        def entries(table):
            named, numbered = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + numbered):
                yield struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)

        def leaves(entry, wanted=None):
            if entry & _SUBDIRECTORY:
                for name, child in entries(entry & ~_SUBDIRECTORY):
                    if wanted is None or name == wanted:
                        yield from leaves(child)
            else:
                data_rva, size = struct.unpack_from("<II", self.data, base + entry)
                start = self.offset(data_rva)
                yield self.data[start:start + size]

        found = []
        for name, entry in entries(0):
            if name == type_id:
                found.extend(leaves(entry, name_id))
        return found

    def resource(self, type_id, name_id):
        """The bytes of resource (type_id, name_id) in its first language, or None."""
        found = self.resources(type_id, name_id)
        return found[0] if found else None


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
