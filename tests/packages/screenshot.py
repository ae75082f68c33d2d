#!/usr/bin/env python3
"""Saves what the X display shows, or one of its windows, as a PNG file.

    screenshot.py OUTPUT.png [WINDOW]

Reads the whole screen, or the window of that X id, with xwd (Debian's x11-apps) from the
display in DISPLAY and writes an 8-bit RGB PNG. Used to take the pictures of the installer and
the window under Wine that docs/ shows. Only the standard library is used.
"""

import struct
import subprocess
import sys
import zlib


def screen(window):
    """(width, height, rows of RGB bytes) of the window, or of the whole screen."""
    which = ["-id", window] if window else ["-root"]
    data = subprocess.run(["xwd", *which, "-silent"], check=True, capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, pixmap_format, width, height = fields[0], fields[2], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask, colours = fields[14], fields[15], fields[16], fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        sys.exit(f"only 24- and 32-bit ZPixmap screens are read, not format {pixmap_format} "
                 f"at {bits_per_pixel} bits a pixel")
    size = bits_per_pixel // 8
    start = header_size + 12 * colours
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(mask) for mask in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + size * width]
        if size == 4:
            values = struct.unpack(f"{order}{width}I", line)
        else:
            values = [int.from_bytes(line[i:i + 3], "little" if order == "<" else "big")
                      for i in range(0, len(line), 3)]
        row = bytearray()
        for value in values:
            row += bytes((value >> s) & 255 for s in shifts)
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    write_png(sys.argv[1], *screen(sys.argv[2] if len(sys.argv) == 3 else None))


if __name__ == "__main__":
    main()
