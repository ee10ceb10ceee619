"""Signing the shipped programs through the script `make sign` runs, with a
throwaway code-signing certificate made here (never a committed key).

  signing_test.py --sign-script scripts/sign.sh --dist DIST --work DIR
                  --wine-run cmake/wine-run.sh --sandbox-script SCRIPT
                  --source-prefix PREFIX
"""

import argparse
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import unittest

from time_stamp_server import TimeStampServer

PROGRAMS = ["kivoRestarter.exe", "kivoUninstall.exe"]
DESCRIPTIONS = {"kivoUninstall.exe": "Kivo Uninstaller", "kivoRestarter.exe": "Kivo Restarter"}
PASSWORD = "throwaway pass 7f3e"
# The full uninstall ends with 1: its own file cannot go while it runs and
# is left for the next restart.
UNINSTALL_EXIT_KEPT_FOR_RESTART = 1

ARGS = None


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          stdin=subprocess.DEVNULL, **kwargs)


def openssl(*args):
    result = run(["openssl"] + list(args))
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], result.stderr))


def make_pfx(folder, name, usage, pass_file, extra_certificates=None):
    """A self-signed certificate with the given extended key usage, in a PFX
    (with further certificates, when given, as its chain)."""
    key = os.path.join(folder, name + ".key")
    cert = os.path.join(folder, name + ".pem")
    pfx = os.path.join(folder, name + ".pfx")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", key, "-out", cert,
            "-subj", "/CN=Kivo release test " + name, "-addext", "keyUsage=critical,digitalSignature",
            "-addext", "extendedKeyUsage=" + usage)
    chain = ["-certfile", extra_certificates] if extra_certificates else []
    openssl("pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx, "-passout", "file:" + pass_file, *chain)
    os.remove(key)
    return pfx, cert


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def snapshot(folder):
    """Every file of a folder, hidden ones too, with the SHA-256 of its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            files[os.path.relpath(path, folder)] = sha256(path)
    return files


def verify(program, ca_file):
    return run(["osslsigncode", "verify", "-CAfile", ca_file, "-in", program])


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = ARGS.work
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.keys = os.path.join(cls.work, "keys")
        os.makedirs(cls.keys)
        cls.pass_file = os.path.join(cls.keys, "release.pass")
        with open(cls.pass_file, "w") as f:
            f.write(PASSWORD + "\n")
        cls.wrong_pass_file = os.path.join(cls.keys, "wrong.pass")
        with open(cls.wrong_pass_file, "w") as f:
            f.write("not the password\n")
        cls.pfx, cls.cert = make_pfx(cls.keys, "codesign", "codeSigning", cls.pass_file)
        cls.tls_pfx, _ = make_pfx(cls.keys, "tls", "serverAuth", cls.pass_file)
        cls.not_a_pfx = os.path.join(cls.keys, "program.pfx")
        shutil.copy(os.path.join(ARGS.dist, PROGRAMS[0]), cls.not_a_pfx)
        cls.tools = cls.recording_tools()

        cls.unsigned = os.path.join(cls.work, "unsigned")
        cls.copy_dist(cls.unsigned)
        cls.signed = os.path.join(cls.work, "signed")
        cls.copy_dist(cls.signed)
        cls.sign_run = cls.sign(cls.signed, cls.pfx, cls.pass_file)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, ignore_errors=True)

    @classmethod
    def copy_dist(cls, folder):
        os.makedirs(folder)
        for name in PROGRAMS + ["SHA256SUMS"]:
            shutil.copy2(os.path.join(ARGS.dist, name), folder)

    @classmethod
    def recording_tools(cls):
        """openssl and osslsigncode behind wrappers that note their command
        lines, which is what other users of the machine can see (the tools
        themselves are the real ones)."""
        folder = os.path.join(cls.work, "tools")
        os.makedirs(folder)
        cls.command_lines = os.path.join(cls.work, "command_lines.txt")
        for tool in ("openssl", "osslsigncode"):
            real = shutil.which(tool)
            path = os.path.join(folder, tool)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >>"%s"\nexec "%s" "$@"\n' % (tool, cls.command_lines, real))
            os.chmod(path, stat.S_IRWXU)
        return folder

    @classmethod
    def sign(cls, dist, pfx, pass_file, timestamp_url=""):
        env = dict(os.environ, PATH=cls.tools + os.pathsep + os.environ["PATH"])
        return run(["sh", ARGS.sign_script, dist, pfx, pass_file, timestamp_url], env=env)

    def test_both_programs_are_signed_and_verify(self):
        self.assertEqual(self.sign_run.returncode, 0, self.sign_run.stderr)
        with open(os.path.join(self.signed, "SHA256SUMS")) as f:
            sums = f.read()
        for program in PROGRAMS:
            path = os.path.join(self.signed, program)
            result = verify(path, self.cert)
            checks = [
                ("osslsigncode verify accepts it", result.returncode == 0),
                ("description", "Text description: %s\n" % DESCRIPTIONS[program] in result.stdout),
                ("SHA-256 digest", "Message digest algorithm  : SHA256" in result.stdout),
                ("no time stamp without a server", "Timestamp is not available" in result.stdout),
                ("SHA256SUMS lists the signed file", "%s  %s\n" % (sha256(path), program) in sums),
                ("still executable", os.access(path, os.X_OK)),
            ]
            for label, passed in checks:
                with self.subTest(program=program, check=label):
                    self.assertTrue(passed, result.stdout + result.stderr)

    def test_one_changed_byte_fails_verification(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                changed = os.path.join(self.work, "changed-" + program)
                shutil.copy(os.path.join(self.signed, program), changed)
                with open(changed, "r+b") as f:
                    # Inside the code, well past the headers.
                    f.seek(0x2000)
                    byte = f.read(1)
                    f.seek(0x2000)
                    f.write(bytes([byte[0] ^ 0x01]))
                self.assertNotEqual(verify(changed, self.cert).returncode, 0)

    def test_time_stamp_from_the_given_server(self):
        # The test authority is no public one: its certificate travels in the
        # PFX's chain, which the script trusts for time stamps too.
        with TimeStampServer(os.path.join(self.work, "tsa")) as tsa:
            pfx, cert = make_pfx(self.keys, "codesign-tsa", "codeSigning", self.pass_file, tsa.certificate)
            dist = os.path.join(self.work, "time-stamped")
            self.copy_dist(dist)
            signing = self.sign(dist, pfx, self.pass_file, tsa.url)
            answered = tsa.answered
        self.assertEqual(signing.returncode, 0, signing.stderr)
        for program in PROGRAMS:
            with self.subTest(program=program):
                result = run(["osslsigncode", "verify", "-CAfile", cert, "-TSA-CAfile", tsa.certificate,
                              "-in", os.path.join(dist, program)])
                self.assertIn("Timestamp Server Signature verification: ok", result.stdout)
        self.assertEqual(answered, len(PROGRAMS))

    def test_password_is_never_shown(self):
        with open(self.command_lines) as f:
            command_lines = f.read()
        places = [
            ("openssl ran", "openssl pkcs12" in command_lines),
            ("osslsigncode ran", "osslsigncode sign" in command_lines),
            ("not on a command line", PASSWORD not in command_lines),
            ("not in the output", PASSWORD not in self.sign_run.stdout + self.sign_run.stderr),
        ]
        for label, passed in places:
            with self.subTest(place=label):
                self.assertTrue(passed)

    def test_bad_input_fails_with_its_message_and_leaves_dist_alone(self):
        missing = os.path.join(self.keys, "missing.pfx")
        cases = [
            ("wrong password", self.pfx, self.wrong_pass_file, "", "wrong password for " + self.pfx),
            ("missing PFX", missing, self.pass_file, "", "cannot read the PFX file " + missing),
            ("missing password file", self.pfx, missing + ".pass", "", "cannot read the password file"),
            ("not a PFX", self.not_a_pfx, self.pass_file, "", "is not a PKCS#12 (PFX) file"),
            ("certificate not for code signing", self.tls_pfx, self.pass_file, "", "is not for code signing"),
            # Nothing listens on the discard port.
            ("time stamp server unreachable", self.pfx, self.pass_file, "http://127.0.0.1:9/",
             "could not sign"),
        ]
        before = snapshot(self.unsigned)
        for label, pfx, pass_file, timestamp_url, message in cases:
            with self.subTest(case=label):
                result = self.sign(self.unsigned, pfx, pass_file, timestamp_url)
                lines = result.stderr.splitlines()
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNotIn(PASSWORD, result.stdout + result.stderr)
                self.assertEqual(snapshot(self.unsigned), before, "dist changed")

    def test_signed_uninstaller_runs_a_whole_uninstall_under_wine(self):
        prefix = os.path.join(self.work, "wineprefix")
        setup = run(["sh", ARGS.sandbox_script, "setup", ARGS.source_prefix, prefix])
        self.assertEqual(setup.returncode, 0, setup.stderr)
        try:
            env = dict(os.environ, KIVO_WINEPREFIX=prefix)
            # With nothing installed and -no_confirm no box shows; a box
            # would wait for an answer, so the time-out catches one.
            result = run(["sh", ARGS.wine_run, os.path.join(self.signed, "kivoUninstall.exe"), "-no_confirm"],
                         env=env, timeout=120)
            self.assertEqual(result.returncode, UNINSTALL_EXIT_KEPT_FOR_RESTART, result.stdout + result.stderr)
        finally:
            run(["sh", ARGS.sandbox_script, "stop", prefix])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--sign-script", "--dist", "--work", "--wine-run", "--sandbox-script", "--source-prefix"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.work = os.path.abspath(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
