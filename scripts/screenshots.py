#!/usr/bin/python3
"""Pictures of the uninstaller's message boxes, as a user sees them: the real
dist/kivoUninstall.exe runs under Wine's X11 driver on a virtual X server
(Xvfb), the dialog driver holds each box until ImageMagick has taken it, and
the pictures, cropped to the box, go to OUT (docs/ in the repository).

  screenshots.py BUILD PREFIX OUT

PREFIX is the build tree's Wine prefix (made by scripts/wineprefix.sh, with
the null driver the tests use).  The pictures are taken in a copy of it,
BUILD/screenshot-wineprefix, with the X11 driver and a wineserver of its own;
the copy and its server go when the pictures are taken."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

IMPORT = "/usr/bin/import"  # ImageMagick's, not a stand-in elsewhere on PATH
XVFB = "/usr/bin/Xvfb"
WINE_FONTS = "/usr/share/wine/fonts"  # Debian's fonts-wine
# The box's caption buttons and text; Wine finds these only in the prefix.
FONTS = ["marlett.ttf", "tahoma.ttf", "tahomabd.ttf"]
SCREEN = "1024x768x24"
TIMEOUT = 60  # seconds for one scene
SETTLE_SECONDS = 0.3
SETTLE_ATTEMPTS = 20
PROGRAMS_MISSING = r"C:\no such folder\Programs"
SHELL_FOLDER_KEYS = [r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders",
                     r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"]


class Failure(Exception):
    pass


# A scene: what is set up, the answers, and per box the start of its text
# and the picture taken of it (None: none).
SCENES = [
    {"client": True, "answers": ["no"],
     "boxes": [("Kivo is currently running.", "uninstall-client-running.png")]},
    {"answers": ["yes", "ok"],
     "boxes": [("Are you sure you want to uninstall Kivo?", "uninstall-confirm.png"),
               ("Kivo uninstall successful.", "uninstall-successful.png")]},
    # A special folder that cannot be located: not everything was found.
    {"missing_programs_folder": True, "answers": ["yes", "ok"],
     "boxes": [("Are you sure you want to uninstall Kivo?", None),
               ("Kivo uninstall could not locate all", "uninstall-not-all-found.png")]},
]


def copy_prefix(source, target):
    """A copy with hard links, except for the files Wine rewrites in place."""
    shutil.rmtree(target, ignore_errors=True)
    subprocess.run(["cp", "-al", source, target], check=True)
    for folder, _, files in os.walk(target):
        for name in files:
            if (folder == target and name.endswith(".reg")) or name.endswith(".ini"):
                path = os.path.join(folder, name)
                shutil.copy2(path, path + ".copy")
                os.replace(path + ".copy", path)
    fonts = os.path.join(target, "drive_c", "windows", "Fonts")
    for font in FONTS:
        shutil.copy(os.path.join(WINE_FONTS, font), os.path.join(fonts, font))


class Session:
    """Xvfb and the copy's wineserver, both ended by close()."""

    def __init__(self, prefix):
        self.prefix = prefix
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen([XVFB, "-displayfd", str(write_end), "-screen", "0", SCREEN,
                                      "-nolisten", "tcp"], pass_fds=[write_end],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            self.xvfb.kill()
            raise Failure("Xvfb did not start")
        self.display = ":" + display
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", DISPLAY=self.display,
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        try:
            # No window manager runs, so Wine draws the windows' frames
            # itself.  The graphics driver is read when the session's first
            # program starts Wine's desktop: the session starts again after.
            self.wine("reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "x11", "/f")
            self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")
            self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f")
            self.stop_wine()
        except BaseException:
            self.close()
            raise

    def wine(self, *args):
        subprocess.run(["wine", *args], env=self.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start(self, *args, extra_env=None, **kwargs):
        return subprocess.Popen(["wine", *args], env=dict(self.env, **(extra_env or {})), **kwargs)

    def stop_wine(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)

    def close(self):
        self.stop_wine()
        self.xvfb.terminate()
        self.xvfb.wait()

    def capture(self, x, y, width, height, path):
        """Takes the box once its picture stays the same: Wine paints a
        window and hands the pixels to the X server a moment apart."""
        last = None
        for attempt in range(SETTLE_ATTEMPTS):
            time.sleep(SETTLE_SECONDS)
            subprocess.run([IMPORT, "-display", self.display, "-window", "root",
                            "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-strip",
                            "-define", "png:exclude-chunks=date,time", "png:" + path + ".new"], check=True)
            with open(path + ".new", "rb") as f:
                picture = f.read()
            if picture == last:
                os.replace(path + ".new", path)
                return
            last = picture
        raise Failure(f"the box of {os.path.basename(path)} did not stop changing")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def wait_for_file(path, process, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        if process.poll() is not None:
            raise Failure("the stand-in client ended early")
        time.sleep(0.05)
    raise Failure("the stand-in client did not start")


def play(session, scene, build, root, out, scratch):
    helpers = os.path.join(build, "helpers")
    # A fresh copy each time: a run deletes (or schedules the deletion of)
    # its own file.
    program = os.path.join(scratch, "kivoUninstall.exe")
    shutil.copy(os.path.join(root, "dist", "kivoUninstall.exe"), program)
    client = None
    if scene.get("client"):
        started = os.path.join(scratch, "client-started.txt")
        client = session.start(os.path.join(helpers, "fake_client_mutex.exe"), "--ms", "60000",
                               extra_env={"KIVO_FAKE_CLIENT_LOG": windows_path(started)},
                               stdin=subprocess.DEVNULL)
        wait_for_file(started, client, TIMEOUT)
    if scene.get("missing_programs_folder"):
        for key in SHELL_FOLDER_KEYS:
            session.wine("reg", "add", key, "/v", "Programs", "/d", PROGRAMS_MISSING, "/f")
    driver = session.start(os.path.join(helpers, "dialog_driver.exe"), "--pause", "--timeout",
                           str(TIMEOUT * 1000), *scene["answers"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True, encoding="utf-8", errors="replace")
    uninstaller = session.start(program, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        shown = []
        for line in driver.stdout:
            line = line.rstrip("\r\n")
            print("  " + line)
            if line.startswith("Dialog "):
                shown.append(line.split(": ", 1)[-1])
            match = re.fullmatch(r"  window: (-?\d+) (-?\d+) (\d+) (\d+)", line)
            if not match:
                continue
            if len(shown) > len(scene["boxes"]):
                raise Failure(f"box {len(shown)} was not expected")
            expected, picture = scene["boxes"][len(shown) - 1]
            if not shown[-1].startswith(expected):
                raise Failure(f"box {len(shown)} is not the one that says \"{expected}\"")
            if picture:
                session.capture(*match.groups(), os.path.join(out, picture))
                print(f"  picture: {picture}")
            driver.stdin.write("\n")
            driver.stdin.flush()
        if driver.wait() != 0:
            raise Failure("the dialog driver did not give every answer")
        if len(shown) != len(scene["boxes"]):
            raise Failure(f"{len(shown)} boxes showed, {len(scene['boxes'])} expected")
        uninstaller.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("the uninstaller did not end")
    finally:
        for process in (driver, uninstaller, client):
            if process and process.poll() is None:
                process.kill()
                process.wait()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    build, source_prefix, out = (os.path.abspath(a) for a in sys.argv[1:])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    needed = [os.path.join(root, "dist", "kivoUninstall.exe"), IMPORT, XVFB,
              os.path.join(build, "helpers", "dialog_driver.exe"),
              os.path.join(build, "helpers", "fake_client_mutex.exe"),
              os.path.join(source_prefix, ".kivo-ready")] + [os.path.join(WINE_FONTS, f) for f in FONTS]
    missing = [path for path in needed if not os.path.exists(path)]
    if missing:
        print("screenshots: missing " + ", ".join(missing), file=sys.stderr)
        return 1
    prefix = os.path.join(build, "screenshot-wineprefix")
    os.makedirs(out, exist_ok=True)
    copy_prefix(source_prefix, prefix)
    session = None
    try:
        session = Session(prefix)
        for number, scene in enumerate(SCENES, start=1):
            scratch = tempfile.mkdtemp(prefix=f"scene{number}-", dir=os.path.join(prefix, "drive_c"))
            print(f"screenshots: scene {number}")
            play(session, scene, build, root, out, scratch)
            session.stop_wine()
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"screenshots: {e}", file=sys.stderr)
        return 1
    finally:
        if session:
            session.close()
        shutil.rmtree(prefix, ignore_errors=True)
    print(f"screenshots: wrote {', '.join(p for s in SCENES for _, p in s['boxes'] if p)} to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
