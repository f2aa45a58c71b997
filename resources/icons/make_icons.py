#!/usr/bin/env python3
"""Draws the program's small icons as PNG files in this folder.

Each icon is a few flat shapes (discs, bars, strokes, polygons) laid over a
transparent 24x24 canvas and smoothed by 4x4 supersampling. Only the Python
standard library is used. Run it after adding or changing a glyph:

    python3 make_icons.py            # writes every icon
    python3 make_icons.py error      # writes only the named ones
"""

import math
import os
import struct
import sys
import zlib

SIZE = 24
SAMPLES = 4


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def bar(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def stroke(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1.0

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


RED = (204, 40, 40, 255)
WHITE = (255, 255, 255, 255)
GREY = (110, 116, 124, 255)
LIGHT = (190, 196, 204, 255)
AMBER = (232, 170, 40, 255)
PALE = (246, 206, 110, 255)
DARK = (60, 40, 10, 255)

# name: list of (shape, colour), painted in order.
ICONS = {
    # A red disc with a white cross: something went wrong.
    "error": [
        (disc(12, 12, 10.5), RED),
        (stroke(8, 8, 16, 16, 2.6), WHITE),
        (stroke(16, 8, 8, 16, 2.6), WHITE),
    ],
    # A waste bin: lid, handle and a ribbed body.
    "delete": [
        (bar(9.5, 2.5, 14.5, 4.5), GREY),
        (bar(4, 4, 20, 6.5), GREY),
        (polygon([(5.5, 8), (18.5, 8), (17, 21.5), (7, 21.5)]), GREY),
        (bar(8.6, 10, 9.8, 19.5), LIGHT),
        (bar(11.4, 10, 12.6, 19.5), LIGHT),
        (bar(14.2, 10, 15.4, 19.5), LIGHT),
    ],
    # A folder: a tab on the back, a lighter front.
    "folder": [
        (polygon([(2.5, 5), (9.5, 5), (11.5, 7.5), (21.5, 7.5), (21.5, 19.5), (2.5, 19.5)]), AMBER),
        (polygon([(2.5, 10), (21.5, 10), (21.5, 19.5), (2.5, 19.5)]), PALE),
    ],
    # A warning triangle with an exclamation mark.
    "exclamation": [
        (polygon([(12, 2), (22.5, 21), (1.5, 21)]), AMBER),
        (stroke(12, 8, 12, 14.5, 2.6), DARK),
        (disc(12, 18, 1.5), DARK),
    ],
}


def render(layers):
    pixels = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) * step
                    y = py + (sy + 0.5) * step
                    colour = None
                    for inside, rgba in layers:
                        if inside(x, y):
                            colour = rgba
                    if colour:
                        a = colour[3] / 255.0
                        for c in range(3):
                            acc[c] += colour[c] * a
                        acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [round(acc[c] / acc[3]) for c in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((*rgb, round(alpha * 255)))
        pixels.append(row)
    return pixels


def png(pixels):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(names):
    folder = os.path.dirname(os.path.abspath(__file__))
    for name in names or sorted(ICONS):
        with open(os.path.join(folder, name + ".png"), "wb") as out:
            out.write(png(render(ICONS[name])))


if __name__ == "__main__":
    main(sys.argv[1:])
