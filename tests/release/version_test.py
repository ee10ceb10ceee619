"""The one version number of project(VERSION) in every place it shows: the
version block and the manifest of each program, and the README.

  version_test.py --version X.Y.Z --readme README.md PROGRAM.exe...
"""

import argparse
import os
import re
import sys
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import pe_file  # noqa: E402

ASSEMBLY_NS = "{urn:schemas-microsoft-com:asm.v1}"
STRING_TABLE = "040904B0"

ARGS = None


def windows_version(version):
    """Four parts, as Windows shows a version: the missing ones are 0."""
    parts = version.split(".")
    return ".".join(parts + ["0"] * (4 - len(parts)))


def manifest_version(manifest):
    root = ElementTree.fromstring(manifest)
    identity = root.find(ASSEMBLY_NS + "assemblyIdentity")
    return None if identity is None else identity.get("version")


class VersionTest(unittest.TestCase):
    def test_programs_carry_the_project_version(self):
        expected = windows_version(ARGS.version)
        for program in ARGS.programs:
            with open(program, "rb") as f:
                pe = pe_file.PeFile(f.read())
            block = pe.resource(pe_file.RT_VERSION, 1)
            manifest = pe.resource(pe_file.RT_MANIFEST, 1)
            with self.subTest(program=program, place="resources"):
                self.assertIsNotNone(block, "no version block")
                self.assertIsNotNone(manifest, "no manifest")
            if block is None or manifest is None:
                continue
            info = pe_file.VersionInfo(block)
            places = [
                ("FILEVERSION", info.file_version),
                ("PRODUCTVERSION", info.product_version),
                ("FileVersion string", info.strings.get((STRING_TABLE, "FileVersion"))),
                ("ProductVersion string", info.strings.get((STRING_TABLE, "ProductVersion"))),
                ("manifest assemblyIdentity", manifest_version(manifest)),
            ]
            for place, found in places:
                with self.subTest(program=program, place=place):
                    self.assertEqual(found, expected)

    def test_readme_states_the_project_version(self):
        with open(ARGS.readme, encoding="utf-8") as f:
            stated = re.findall(r"^Current version: \*\*([0-9.]+)\*\*", f.read(), re.MULTILINE)
        self.assertEqual(stated, [ARGS.version])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("programs", nargs="+")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
