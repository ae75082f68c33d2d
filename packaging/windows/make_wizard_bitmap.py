#!/usr/bin/env python3
"""Draws the picture on the left of the installer's welcome and finish pages.

    make_wizard_bitmap.py OUTPUT.bmp ICON.png

164 x 314 pixels, as the installer's pages want it: Ombrix's icon on a pale grey that darkens
towards the bottom, as a relief's preview fades. A 24-bit BMP; only the standard library is used.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "resources", "win32"))
from make_ico import read_png  # noqa: E402

WIDTH, HEIGHT = 164, 314


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    size, _, icon, _ = read_png(sys.argv[2])
    left, top = (WIDTH - size) // 2, 48
    rows = []
    for y in range(HEIGHT):
        shade = 244 - (y * 40) // HEIGHT
        row = []
        for x in range(WIDTH):
            r = g = b = shade
            if left <= x < left + size and top <= y < top + size:
                ir, ig, ib, a = icon[y - top][x - left]
                r, g, b = ((c * a + shade * (255 - a)) // 255 for c in (ir, ig, ib))
            row.append((r, g, b))
        rows.append(row)
    stride = (WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(sys.argv[1], "wb") as out:
        out.write(header + info + pixels)


if __name__ == "__main__":
    main()
