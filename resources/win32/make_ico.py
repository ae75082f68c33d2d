#!/usr/bin/env python3
"""Assembles the program's .ico from its PNG pictures.

    make_ico.py OUTPUT.ico PICTURE.png...

Each picture goes in at its own size; the sizes Windows asks for that no picture has (16, 32,
40, 48, 256) are made by scaling the nearest larger picture down. Images under 256 pixels are
stored as 32-bit bitmaps, which every Windows reads; the 256-pixel one stays PNG. Only the
standard library is used.
"""

import struct
import sys
import zlib

SIZES = (16, 32, 40, 48, 256)


def read_png(path):
    """Returns (width, height, rows of (r, g, b, a)) and the file's bytes."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    position, idat, palette, alphas = 8, b"", [], b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        payload = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", payload)
        elif kind == b"PLTE":
            palette = [tuple(payload[i:i + 3]) for i in range(0, len(payload), 3)]
        elif kind == b"tRNS":
            alphas = payload
        elif kind == b"IDAT":
            idat += payload
    channels = {6: 4, 2: 3, 3: 1}.get(colour)
    if depth != 8 or channels is None or interlace:
        sys.exit(f"{path}: only 8-bit RGB, RGBA or palette PNG without interlacing")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - corner), 2, corner))[2]
                line[x] = (line[x] + nearest) & 255
        previous = line
        if colour == 3:
            rows.append([palette[i] + ((alphas[i] if i < len(alphas) else 255),) for i in line])
        elif colour == 2:
            rows.append([tuple(line[x:x + 3]) + (255,) for x in range(0, stride, 3)])
        else:
            rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
    return width, height, rows, data


def scaled(rows, size):
    """Area-averaged down to size x size, in premultiplied alpha so edges do not darken."""
    source = len(rows)
    ratio = source / size
    out = []
    for y in range(size):
        out_row = []
        for x in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            y0, y1, x0, x1 = y * ratio, (y + 1) * ratio, x * ratio, (x + 1) * ratio
            for sy in range(int(y0), min(source, int(y1 + 0.999999))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(source, int(x1 + 0.999999))):
                    w = wy * (min(x1, sx + 1) - max(x0, sx))
                    r, g, b, a = rows[sy][sx]
                    total[0] += w * r * a
                    total[1] += w * g * a
                    total[2] += w * b * a
                    total[3] += w * a
            area = ratio * ratio
            alpha = total[3] / area
            if total[3] > 0:
                pixel = tuple(round(c / total[3]) for c in total[:3]) + (round(alpha),)
            else:
                pixel = (0, 0, 0, 0)
            out_row.append(pixel)
        out.append(out_row)
    return out


def bitmap_entry(rows):
    """A 32-bit DIB as an icon holds it: double height, bottom row first, then the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + mask


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    pictures = {}
    for path in sys.argv[2:]:
        width, height, rows, data = read_png(path)
        if width != height:
            sys.exit(f"{path}: not square")
        pictures[width] = (rows, data)
    entries = []
    for size in SIZES:
        if size in pictures:
            rows, data = pictures[size]
        else:
            larger = [s for s in pictures if s > size]
            if not larger:
                sys.exit(f"no picture of {size} pixels or larger")
            rows, data = scaled(pictures[min(larger)][0], size), None
        entries.append((size, data if size == 256 and data else bitmap_entry(rows)))
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    images = b""
    for size, image in entries:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                                 offset + len(images))
        images += image
    with open(sys.argv[1], "wb") as out:
        out.write(directory + images)


if __name__ == "__main__":
    main()
