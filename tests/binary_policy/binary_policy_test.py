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

import os
import sys
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from pe_file import IMAGE_DIRECTORY_ENTRY_BASERELOC, RT_MANIFEST, PeFile  # noqa: E402

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
PE32_MAGIC = 0x10B
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100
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
