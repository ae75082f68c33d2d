#!/usr/bin/env python3
"""Draws Ombrix's pictures: the two button bitmaps and the program icon.

    python3 resources/art/draw_art.py      # rewrites the files under resources/

The buttons come at 36 x 36 and, for screens scaled by two, at 72 x 72 (name@2x.bmp); the icon
at 40 x 40 (resources/ombrix.png) and at every size under resources/icons/.

Only the standard library is used. Shapes are sampled several times per pixel; the button
bitmaps are then cut to crisp pixels on black (their see-through colour), the icon keeps soft
edges in its alpha.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)


# --- file writers -----------------------------------------------------------------------------

def write_bmp24(path, width, height, pixels):
    """pixels: rows top first of (r, g, b). Written bottom row first, as BMP wants."""
    row_size = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for r, g, b in pixels[y]:
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + data)


def png_chunk(kind, payload):
    return (struct.pack(">I", len(payload)) + kind + payload +
            struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))


def write_png_rgba(path, width, height, pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw += bytes(px)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(png_chunk(b"IEND", b""))


def write_png_indexed(path, width, height, pixels):
    """A 256-colour PNG: the palette carries each colour's opacity (tRNS)."""
    palette, index_of = quantize([px for row in pixels for px in row], 256)
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        raw += bytes(index_of[px] for px in row)
    plte = b"".join(bytes(c[:3]) for c in palette)
    trns = bytes(c[3] for c in palette)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)))
        out.write(png_chunk(b"PLTE", plte))
        out.write(png_chunk(b"tRNS", trns))
        out.write(png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(png_chunk(b"IEND", b""))


def quantize(colours, limit):
    """Median cut over RGBA; returns the palette and a map from each colour to its index."""
    unique = sorted(set(colours))
    if len(unique) <= limit:
        return unique, {c: i for i, c in enumerate(unique)}
    boxes = [unique]
    while len(boxes) < limit:
        boxes.sort(key=lambda box: max(max(c[k] for c in box) - min(c[k] for c in box)
                                       for k in range(4)) if len(box) > 1 else -1)
        box = boxes.pop()
        if len(box) < 2:
            boxes.append(box)
            break
        axis = max(range(4), key=lambda k: max(c[k] for c in box) - min(c[k] for c in box))
        box.sort(key=lambda c: c[axis])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    palette, index_of = [], {}
    for i, box in enumerate(boxes):
        palette.append(tuple(round(sum(c[k] for c in box) / len(box)) for k in range(4)))
        for c in box:
            index_of[c] = i
    return palette, index_of


# --- sampling ---------------------------------------------------------------------------------

def render(size, shade, samples):
    """shade(x, y) -> (r, g, b, a) with a in 0..1 at a point in pixel units; averaged per pixel."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    cr, cg, cb, ca = shade(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)
                    r, g, b, a = r + cr * ca, g + cg * ca, b + cb * ca, a + ca
            n = samples * samples
            row.append((r / a if a else 0, g / a if a else 0, b / a if a else 0, a / n))
        rows.append(row)
    return rows


def crisp_on_black(rows):
    """Pixels at least half covered keep their colour (never pure black); the rest are black."""
    out = []
    for row in rows:
        out.append([(max(1, round(r)), max(1, round(g)), max(1, round(b))) if a >= 0.5 else
                    (0, 0, 0) for r, g, b, a in row])
    return out


def mix(c1, c2, t):
    t = min(1.0, max(0.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def inside_polygon(px, py, points):
    inside = False
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def polygon_edge_distance(px, py, points):
    return min(segment_distance(px, py, ax, ay, bx, by)
               for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]))


# --- open: an open yellow folder with papers --------------------------------------------------

FOLDER_BACK = [(3, 7), (12, 7), (14, 10), (29, 10), (29, 30), (3, 30)]
FOLDER_FRONT = [(8, 16), (35, 16), (30, 31), (2, 31)]
PAPERS = [[(8, 4), (25, 2), (27, 20), (10, 22)], [(11, 6), (29, 5), (29, 22), (11, 23)]]
OUTLINE = (92, 58, 8)


def shade_open(x, y):
    if inside_polygon(x, y, FOLDER_FRONT):
        if polygon_edge_distance(x, y, FOLDER_FRONT) < 1.0:
            return (*OUTLINE, 1)
        return (*mix((255, 226, 105), (232, 168, 32), (y - 16) / 15), 1)
    for i, paper in reversed(list(enumerate(PAPERS))):
        if inside_polygon(x, y, paper):
            if polygon_edge_distance(x, y, paper) < 0.9:
                return (120, 120, 130, 1)
            top = paper[0][1] + (paper[1][1] - paper[0][1]) * (x - paper[0][0]) / (paper[1][0] - paper[0][0])
            line = (y - top - 3.5) % 3.0
            if i == 1 and 13.5 < x < 27 and line < 1.0 and y < 16:
                return (150, 170, 205, 1)
            return ((255, 255, 255) if i == 1 else (228, 232, 238)) + (1,)
    if inside_polygon(x, y, FOLDER_BACK):
        if polygon_edge_distance(x, y, FOLDER_BACK) < 1.0:
            return (*OUTLINE, 1)
        return (*mix((236, 182, 50), (196, 134, 18), (y - 7) / 23), 1)
    return (0, 0, 0, 0)


# --- exit: a white cross on a red square ------------------------------------------------------

def rounded_square_distance(x, y, lo, hi, radius):
    """Signed distance to a rounded square: negative inside."""
    cx = cy = (lo + hi) / 2
    half = (hi - lo) / 2 - radius
    qx, qy = abs(x - cx) - half, abs(y - cy) - half
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - radius


def shade_exit(x, y):
    d = rounded_square_distance(x, y, 3, 33, 5)
    if d > 0:
        return (0, 0, 0, 0)
    arm = min(segment_distance(x, y, 11.5, 11.5, 24.5, 24.5),
              segment_distance(x, y, 24.5, 11.5, 11.5, 24.5))
    if arm < 2.6:
        return (255, 255, 255, 1)
    shadow = min(segment_distance(x - 1, y - 1, 11.5, 11.5, 24.5, 24.5),
                 segment_distance(x - 1, y - 1, 24.5, 11.5, 11.5, 24.5))
    if shadow < 2.6:
        return (128, 16, 14, 1)
    if d > -1.0:
        return (112, 10, 8, 1)
    if d > -2.0 and y < 18:
        return (246, 120, 104, 1)
    return (*mix((232, 62, 48), (168, 22, 18), (y - 3) / 30), 1)


# --- the program icon: a gold relief of a sitting teddy bear ----------------------------------

# Parts of the bear as ellipsoids on a unit square: centre, radii and how high each stands.
BEAR = [
    # (cx, cy, rx, ry, height, tone)   tone: 0 gold, 1 light gold, 2 dark
    (0.32, 0.86, 0.125, 0.095, 0.55, 0),  # left leg
    (0.68, 0.86, 0.125, 0.095, 0.55, 0),  # right leg
    (0.50, 0.66, 0.245, 0.245, 0.80, 0),  # body
    (0.50, 0.70, 0.135, 0.135, 0.88, 1),  # belly
    (0.26, 0.62, 0.080, 0.140, 0.90, 0),  # left arm
    (0.74, 0.62, 0.080, 0.140, 0.90, 0),  # right arm
    (0.30, 0.885, 0.055, 0.045, 0.62, 1),  # left foot pad
    (0.70, 0.885, 0.055, 0.045, 0.62, 1),  # right foot pad
    (0.30, 0.17, 0.085, 0.085, 0.60, 0),  # left ear
    (0.70, 0.17, 0.085, 0.085, 0.60, 0),  # right ear
    (0.30, 0.17, 0.045, 0.045, 0.64, 1),  # left inner ear
    (0.70, 0.17, 0.045, 0.045, 0.64, 1),  # right inner ear
    (0.50, 0.33, 0.205, 0.185, 1.00, 0),  # head
    (0.50, 0.405, 0.090, 0.068, 1.08, 1),  # muzzle
    (0.50, 0.375, 0.034, 0.024, 1.13, 2),  # nose
    (0.415, 0.295, 0.024, 0.026, 1.03, 2),  # left eye
    (0.585, 0.295, 0.024, 0.026, 1.03, 2),  # right eye
]
TONES = [((96, 58, 10), (214, 156, 40), (255, 236, 150)),
         ((120, 76, 16), (236, 188, 78), (255, 246, 190)),
         ((34, 20, 6), (78, 48, 14), (200, 160, 110))]
LIGHT = tuple(c / math.sqrt(0.45 ** 2 + 0.6 ** 2 + 0.66 ** 2) for c in (-0.45, -0.6, 0.66))


def bear_height(u, v):
    """The relief's height and the tone of the part on top, or None outside the bear."""
    best = None
    for cx, cy, rx, ry, height, tone in BEAR:
        d = ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2
        if d < 1:
            h = height * 0.25 * math.sqrt(1 - d) + height * 0.06
            if best is None or h > best[0]:
                best = (h, tone)
    return best


def shade_bear(size):
    step = 0.5 / size

    def shade(x, y):
        u, v = x / size, y / size
        here = bear_height(u, v)
        if here is None:
            return (0, 0, 0, 0)
        h, tone = here
        around = [bear_height(u + du, v + dv) for du, dv in ((step, 0), (-step, 0), (0, step), (0, -step))]
        hx = ((around[0] or (0,))[0] - (around[1] or (0,))[0]) / (2 * step)
        hy = ((around[2] or (0,))[0] - (around[3] or (0,))[0]) / (2 * step)
        n = (-hx, -hy, 1.0)
        length = math.sqrt(sum(c * c for c in n))
        n = tuple(c / length for c in n)
        diffuse = max(0.0, sum(a * b for a, b in zip(n, LIGHT)))
        # Blinn-Phong highlight, the viewer straight above.
        half = (LIGHT[0], LIGHT[1], LIGHT[2] + 1)
        half_length = math.sqrt(sum(c * c for c in half))
        gloss = max(0.0, sum(a * b / half_length for a, b in zip(n, half))) ** 24
        dark, mid, bright = TONES[tone]
        colour = mix(dark, mid, diffuse * 1.25)
        colour = mix(colour, bright, gloss * 0.9)
        return (*colour, 1)

    return shade


def to_rgba8(rows):
    return [[(round(r), round(g), round(b), round(a * 255)) if a > 0 else (0, 0, 0, 0)
             for r, g, b, a in row] for row in rows]


def scaled(shade, factor):
    """The same drawing on a grid `factor` times finer: the shapes are laid out in 1x units."""
    return lambda x, y: shade(x / factor, y / factor)


def main():
    for name, shade in (("open", shade_open), ("exit", shade_exit)):
        write_bmp24(os.path.join(RESOURCES, f"{name}.bmp"), 36, 36,
                    crisp_on_black(render(36, shade, 4)))
        # High-DPI screens pick this one: the same shapes, their edges cut at the finer pixel.
        write_bmp24(os.path.join(RESOURCES, f"{name}@2x.bmp"), 72, 72,
                    crisp_on_black(render(72, scaled(shade, 2), 4)))
    write_png_indexed(os.path.join(RESOURCES, "ombrix.png"), 40, 40,
                      to_rgba8(render(40, shade_bear(40), 4)))
    # 16 and 32 are what title bars and task switchers ask for; the rest are for the desktop.
    for size in (16, 32, 48, 64, 128, 256):
        folder = os.path.join(RESOURCES, "icons", f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        write_png_rgba(os.path.join(folder, "ombrix.png"), size, size,
                       to_rgba8(render(size, shade_bear(size), 4 if size <= 32 else 3 if size <= 64 else 2)))


if __name__ == "__main__":
    main()
