#!/usr/bin/env python3
"""Draws the picture at the side of the setup's Welcome and Finish pages.

    python3 tools/gen_sidebar.py <out.bmp>
        writes a 164x314 24-bit BMP (the size NSIS' Modern UI shows): razuviz's
        badge (tools/gen_icon.py draws it, at 112 px) on a light blue ground
        that darkens downwards.

Standard library only; the same bytes on every run, so that the release
builds the same setup twice.
"""

import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import gen_icon  # noqa: E402

WIDTH, HEIGHT = 164, 314
BADGE = 112
BADGE_TOP = 40
GROUND_TOP = (236, 243, 255)
GROUND_BOTTOM = (160, 194, 248)


def ground(y):
    t = y / (HEIGHT - 1)
    return [round(a + (b - a) * t) for a, b in zip(GROUND_TOP, GROUND_BOTTOM)]


def picture():
    """Rows top first of (r, g, b) pixels."""
    badge = gen_icon.draw(BADGE, False)  # rows of BGRA bytes
    left = (WIDTH - BADGE) // 2
    rows = []
    for y in range(HEIGHT):
        colour = ground(y)
        row = [list(colour) for _ in range(WIDTH)]
        if BADGE_TOP <= y < BADGE_TOP + BADGE:
            line = badge[y - BADGE_TOP]
            for x in range(BADGE):
                b, g, r, a = line[4 * x:4 * x + 4]
                under = row[left + x]
                row[left + x] = [round(c * a / 255 + u * (255 - a) / 255)
                                 for c, u in zip((r, g, b), under)]
        rows.append(row)
    return rows


def bmp(rows):
    """BITMAPFILEHEADER, BITMAPINFOHEADER and the BGR rows bottom first, each
    padded to four bytes."""
    stride = (WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    pathlib.Path(argv[1]).write_bytes(bmp(picture()))


if __name__ == "__main__":
    main(sys.argv)
