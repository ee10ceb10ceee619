"""The policy that every shipped program's file keeps, read from the file.

Usage: binary_policy_test.py PROGRAM.exe BUILD_PATH...

PROGRAM.exe is checked for: a 32-bit x86 program of the GUI subsystem;
address-space randomisation (DYNAMIC_BASE, with its relocations kept) and
no execution of data (NX_COMPAT); imports, direct and delayed, only from
DLLs that Windows loads from its known-DLL list, never from the program's
folder; an embedded manifest that asks for no elevation (asInvoker); and
none of the BUILD_PATHs (the source and build folders of this machine, the
toolchain's folders) anywhere in its bytes, as text or as UTF-16.
"""

import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
PE32_MAGIC = 0x10B
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100
IMAGE_DIRECTORY_ENTRY_IMPORT = 1
IMAGE_DIRECTORY_ENTRY_RESOURCE = 2
IMAGE_DIRECTORY_ENTRY_BASERELOC = 5
IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT = 13
RT_MANIFEST = 24
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"

# On the known-DLL list of every Windows from 7 on, so always taken from
# System32 (ntdll is mapped by the system itself).  Windows 10 dropped some
# names that Windows 7 had (urlmon, wininet, usp10, lpk, iertutil), so they
# are not here.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll",
    "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll",
    "normaliz.dll", "nsi.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
    "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}


class PeFile:
    """The parts of a PE32 file that the policy reads."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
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
        raise ValueError("address %#x lies in no section" % rva)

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

    def resources(self, type_id):
        """The data of every resource of the given numeric type."""
        root, _ = self.directory(IMAGE_DIRECTORY_ENTRY_RESOURCE)
        if not root:
            return []
        base = self.offset(root)

        def entries(table):
            named, numbered = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + numbered):
                yield struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)

        def leaves(entry):
            if entry & 0x80000000:
                for _, child in entries(entry & 0x7FFFFFFF):
                    yield from leaves(child)
            else:
                data_rva, size = struct.unpack_from("<II", self.data, base + entry)
                start = self.offset(data_rva)
                yield self.data[start:start + size]

        found = []
        for name, entry in entries(0):
            if name == type_id:
                found.extend(leaves(entry))
        return found


def requested_execution_levels(manifest):
    levels = []
    for element in ElementTree.fromstring(manifest).iter():
        if element.tag in ("{%s}requestedExecutionLevel" % ASM_V3, "requestedExecutionLevel"):
            levels.append((element.get("level"), element.get("uiAccess")))
    return levels


class BinaryPolicyTest(unittest.TestCase):
    program = None
    build_paths = []

    @classmethod
    def setUpClass(cls):
        with open(cls.program, "rb") as f:
            cls.data = f.read()
        cls.pe = PeFile(cls.data)

    def test_a_32_bit_x86_gui_program(self):
        self.assertEqual(self.pe.machine, IMAGE_FILE_MACHINE_I386)
        self.assertEqual(self.pe.magic, PE32_MAGIC)
        self.assertEqual(self.pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)

    def test_randomised_address_and_no_execution_of_data(self):
        for label, flag in (("DYNAMIC_BASE", IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE),
                            ("NX_COMPAT", IMAGE_DLLCHARACTERISTICS_NX_COMPAT)):
            with self.subTest(label):
                self.assertTrue(self.pe.dll_characteristics & flag)
        # Without its relocations the system cannot move the program, and
        # DYNAMIC_BASE promises nothing.
        with self.subTest("relocations kept"):
            self.assertFalse(self.pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED)
            self.assertNotEqual(self.pe.directory(IMAGE_DIRECTORY_ENTRY_BASERELOC)[1], 0)

    def test_imports_only_known_dlls(self):
        dlls = self.pe.imported_dlls()
        self.assertIn("kernel32.dll", [dll.lower() for dll in dlls])
        self.assertEqual([dll for dll in dlls if dll.lower() not in KNOWN_DLLS], [])

    def test_embedded_manifest_asks_for_no_elevation(self):
        manifests = self.pe.resources(RT_MANIFEST)
        self.assertEqual(len(manifests), 1, "one embedded manifest")
        self.assertEqual(requested_execution_levels(manifests[0]), [("asInvoker", "false")])

    def test_no_path_of_the_build_machine(self):
        for path in self.build_paths:
            for form, encoded in (("text", path.encode("utf-8")), ("UTF-16", path.encode("utf-16-le"))):
                with self.subTest(path=path, form=form):
                    self.assertEqual(self.data.find(encoded), -1, "found at this offset")


if __name__ == "__main__":
    BinaryPolicyTest.program = sys.argv[1]
    BinaryPolicyTest.build_paths = [path for path in sys.argv[2:] if path]
    unittest.main(argv=sys.argv[:1], verbosity=2)
