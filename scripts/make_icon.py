#!/usr/bin/env python3
"""Writes the uninstaller's icon, uninstaller/kivoUninstall.ico: a blue
rounded square with a white "K" and a red bar (removal), at 16x16 and
32x32 pixels, 32-bit with alpha.  Run it again only to change the icon;
the .ico it writes is committed."""
import os
import struct
import sys

BLUE = (0x2B, 0x6C, 0xD6, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
RED = (0xD9, 0x3A, 0x2E, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(x, y, n):
    """Colour of pixel (x, y), y counted from the top, in an n x n icon."""
    u, v = (x + 0.5) / n, (y + 0.5) / n
    r = 0.18  # corner radius of the square
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return CLEAR
    if 0.76 <= v <= 0.87 and 0.20 <= u <= 0.80:
        return RED
    stroke = 0.12
    top, bottom = 0.13, 0.69
    if 0.24 <= u <= 0.24 + stroke and top <= v <= bottom:
        return WHITE
    # the two arms of the K meet the stem at its middle
    if top <= v <= bottom:
        arm = abs(v - (top + bottom) / 2) * 1.2 + 0.36
        if arm <= u <= arm + stroke * 1.4:
            return WHITE
    return BLUE


def image(n):
    rows = []
    for y in reversed(range(n)):  # bitmaps are stored bottom-up
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a)
                             for (r, g, b, a) in (pixel(x, y, n) for x in range(n))))
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    and_mask = b"\0" * (mask_row * n)  # alpha decides; the mask shows all
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0,
                         len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "uninstaller", "kivoUninstall.ico")
    sizes = [16, 32]
    images = [image(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
