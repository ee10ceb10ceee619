#!/usr/bin/env python3
"""Pictures of the uninstaller's message boxes, as a user sees them, taken on
a virtual X server (Xvfb) with ImageMagick, cropped to the box, into OUT
(docs/ in the repository).

  screenshots.py BUILD OUT

The scenes are the test library's (tests/demo/screenshot_scenes.cpp): each
runs through the test launcher, cmake/wine-run.sh, in a fresh copy of the
build tree's prefix that draws on the X server, and holds each box until
its picture is taken here."""
import os
import re
import subprocess
import sys
import time

IMPORT = "/usr/bin/import"  # ImageMagick's, not a stand-in elsewhere on PATH
XVFB = "/usr/bin/Xvfb"
WINE_FONTS = "/usr/share/wine/fonts"  # Debian's fonts-wine, which the launcher copies in
FONTS = ["marlett.ttf", "tahoma.ttf", "tahomabd.ttf"]
SCREEN = "1024x768x24"
TIMEOUT = 240  # seconds for one scene, the prefix copy's start included
SETTLE_SECONDS = 0.3
SETTLE_ATTEMPTS = 20


class Failure(Exception):
    pass


# Per scene of screenshot_scenes, per box: the start of its text and the
# picture taken of it (None: none).
SCENES = [
    ("client-running", [("Kivo is currently running.", "uninstall-client-running.png")]),
    ("confirm", [("Are you sure you want to uninstall Kivo?", "uninstall-confirm.png"),
                 ("Kivo uninstall successful.", "uninstall-successful.png")]),
    ("not-all-found", [("Are you sure you want to uninstall Kivo?", None),
                       ("Kivo uninstall could not locate all", "uninstall-not-all-found.png")]),
]


class Screen:
    """Xvfb, ended by close()."""

    def __init__(self):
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

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()

    def capture(self, x, y, width, height, path):
        """Takes the box once its picture stays the same: Wine paints a
        window and hands the pixels to the X server a moment apart."""
        last = None
        for _ in range(SETTLE_ATTEMPTS):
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


def play(screen, name, boxes, build, root, out):
    env = dict(os.environ, KIVO_PREFIX_COPIES=os.path.join(build, "prefixes"),
               KIVO_X11_DISPLAY=screen.display, WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    scenes = subprocess.Popen(["sh", os.path.join(root, "cmake", "wine-run.sh"),
                               os.path.join(build, "demo", "screenshot_scenes.exe"), name],
                              env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              encoding="utf-8", errors="replace")
    try:
        shown = 0
        for line in scenes.stdout:
            line = line.rstrip("\r\n")
            print("  " + line)
            match = re.fullmatch(r"box (-?\d+) (-?\d+) (\d+) (\d+): (.*)", line)
            if not match:
                continue
            shown += 1
            if shown > len(boxes):
                raise Failure(f"box {shown} was not expected")
            expected, picture = boxes[shown - 1]
            if not match.group(5).startswith(expected):
                raise Failure(f"box {shown} is not the one that says \"{expected}\"")
            if picture:
                screen.capture(*match.groups()[:4], os.path.join(out, picture))
                print(f"  picture: {picture}")
            scenes.stdin.write("\n")
            scenes.stdin.flush()
        if scenes.wait(TIMEOUT) != 0:
            raise Failure(f"the scene ended with exit code {scenes.returncode}")
        if shown != len(boxes):
            raise Failure(f"{shown} boxes showed, {len(boxes)} expected")
    except subprocess.TimeoutExpired:
        raise Failure("the scene did not end")
    finally:
        if scenes.poll() is None:
            scenes.terminate()
            scenes.wait()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, out = (os.path.abspath(a) for a in sys.argv[1:])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    needed = [os.path.join(build, "demo", "screenshot_scenes.exe"), IMPORT, XVFB] + \
        [os.path.join(WINE_FONTS, f) for f in FONTS]
    missing = [path for path in needed if not os.path.exists(path)]
    if missing:
        print("screenshots: missing " + ", ".join(missing), file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    screen = None
    try:
        screen = Screen()
        for name, boxes in SCENES:
            print(f"screenshots: scene {name}")
            play(screen, name, boxes, build, root, out)
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"screenshots: {e}", file=sys.stderr)
        return 1
    finally:
        if screen:
            screen.close()
    print(f"screenshots: wrote {', '.join(p for _, b in SCENES for _, p in b if p)} to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
