"""A program of the same user that races the uninstaller's removal of a folder.

Usage: folder_swapper.py TREE FOREIGN RECORD READY STOP

TREE is the Unix path of a folder the uninstaller removes (the all-users
application data folder's Kivo, say), FOREIGN the Unix path of another
program's folder.  It notes every file in TREE, makes the file READY and
then polls the files without pause.  The moment the first of them
disappears, the removal has reached the tree: it renames each subfolder that
is still whole (every file of it still there, the highest such folder of a
branch) to "<name>.moved" and puts a link to FOREIGN in its place, a Unix
symbolic link, which is how Wine shows a junction.  A removal that follows
the link then deletes the foreign files.

It appends one line per swap to RECORD ("swapped <folder below TREE>"), and
a last line "end <swaps> swaps" when it ends: after its one sweep, when the
file STOP appears, or after a minute, so that a lost test cannot leave it.
It runs on the Linux side because Wine makes no link from the Windows side.
"""
import os
import sys
import time

LIFETIME_SECONDS = 60


def tree_of(root):
    """The files and the subfolders below root, as paths relative to it."""
    files, folders = [], []
    for folder, subfolders, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        if relative != ".":
            folders.append(relative)
        files.extend(os.path.normpath(os.path.join(relative, name)) for name in names)
    return files, folders


def whole(root, folder, files):
    inside = folder + os.sep
    return all(os.path.lexists(os.path.join(root, f)) for f in files if f.startswith(inside))


def sweep(root, foreign, files, folders, record):
    swaps = 0
    swapped = []
    # Highest first, so that a whole folder goes with its subfolders.
    for folder in sorted(folders, key=lambda f: f.count(os.sep)):
        if any(folder.startswith(s + os.sep) for s in swapped) or not whole(root, folder, files):
            continue
        path = os.path.join(root, folder)
        try:
            os.rename(path, path + ".moved")
            os.symlink(foreign, path)
        except OSError as error:
            record.write(f"not swapped {folder}: {error.strerror}\n")
            continue
        swapped.append(folder)
        swaps += 1
        record.write(f"swapped {folder}\n")
    return swaps


def main():
    root, foreign, record_path, ready, stop = sys.argv[1:6]
    files, folders = tree_of(root)
    paths = [os.path.join(root, f) for f in files]
    swaps = 0
    with open(record_path, "a", encoding="utf-8") as record:
        open(ready, "w").close()
        end = time.monotonic() + LIFETIME_SECONDS
        polls = 0
        while time.monotonic() < end:
            if not all(os.path.lexists(p) for p in paths):
                swaps = sweep(root, foreign, files, folders, record)
                break
            polls += 1
            if polls % 1000 == 0 and os.path.exists(stop):
                break
        record.write(f"end {swaps} swaps\n")


if __name__ == "__main__":
    main()
