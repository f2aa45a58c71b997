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
BROWN = (60, 40, 10, 255)
BLUE = (52, 110, 196, 255)
DARKBLUE = (30, 70, 140, 255)
ORANGE = (240, 140, 30, 255)
DARK = (60, 64, 72, 255)
GOLD = (232, 176, 32, 255)

# name: list of (shape, colour), painted in order.
ICONS = {
    # A curved arrow turning back to the left: undo, restore.
    "arrow_undo": [
        (ring(13, 14, 6.5, 2.6), BLUE),
        (bar(3, 14, 24, 24), (0, 0, 0, 0)),
        (polygon([(2.5, 9), (9.5, 3.5), (9.5, 14.5)]), BLUE),
        (stroke(19.5, 14, 19.5, 19.5, 2.6), BLUE),
    ],
    # An orange six-pointed asterisk: a name pattern.
    "asterisk_orange": [
        (stroke(12, 3, 12, 21, 4.0), ORANGE),
        (stroke(4.2, 7.5, 19.8, 16.5, 4.0), ORANGE),
        (stroke(4.2, 16.5, 19.8, 7.5, 4.0), ORANGE),
    ],
    # A funnel: apply the filter.
    "filter": [
        (polygon([(3, 4), (21, 4), (14, 12.5), (14, 20), (10, 22), (10, 12.5)]), BLUE),
        (bar(3, 4, 21, 6), DARKBLUE),
    ],
    # A page with bulleted lines: a list of files.
    "text_list_bullets": [
        (bar(3.5, 2.5, 20.5, 21.5), GREY),
        (bar(5, 4, 19, 20), WHITE),
        (disc(7.5, 7.5, 1.4), BLUE),
        (bar(10, 6.8, 17.5, 8.2), GREY),
        (disc(7.5, 12, 1.4), BLUE),
        (bar(10, 11.3, 17.5, 12.7), GREY),
        (disc(7.5, 16.5, 1.4), BLUE),
        (bar(10, 15.8, 17.5, 17.2), GREY),
    ],
    # A pocket calculator: figures, statistics.
    "calculator": [
        (bar(5, 2, 19, 22), GREY),
        (bar(7, 4, 17, 8.5), (200, 230, 200, 255)),
        (bar(7, 11, 9.5, 13), WHITE),
        (bar(10.75, 11, 13.25, 13), WHITE),
        (bar(14.5, 11, 17, 13), WHITE),
        (bar(7, 14.5, 9.5, 16.5), WHITE),
        (bar(10.75, 14.5, 13.25, 16.5), WHITE),
        (bar(14.5, 14.5, 17, 16.5), WHITE),
        (bar(7, 18, 9.5, 20), WHITE),
        (bar(10.75, 18, 13.25, 20), WHITE),
        (bar(14.5, 18, 17, 20), ORANGE),
    ],
    # A house: back to the original.
    "house": [
        (polygon([(12, 2.5), (22, 11.5), (2, 11.5)]), RED),
        (bar(5, 11, 19, 21), (226, 206, 160, 255)),
        (bar(10, 14, 14, 21), (140, 96, 52, 255)),
    ],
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
    # A warning triangle with an exclamation mark.
    "exclamation": [
        (polygon([(12, 2), (22.5, 21), (1.5, 21)]), AMBER),
        (stroke(12, 8, 12, 14.5, 2.6), BROWN),
        (disc(12, 18, 1.5), BROWN),
    ],
    # A thin grey ring: this row has no crop.
    "null": [
        (ring(12, 12, 6, 1.6), LIGHT),
    ],
    # A wand with a golden spark at its tip: cropped automatically.
    "wand": [
        (stroke(5, 19, 15, 9, 2.8), DARK),
        (stroke(13.2, 10.8, 15, 9, 2.8), WHITE),
        (polygon([(18, 2.5), (19.2, 5.3), (22, 6), (19.2, 6.9), (18, 9.5),
                  (16.8, 6.9), (14, 6), (16.8, 5.3)]), GOLD),
        (disc(9.5, 4.5, 1.1), GOLD),
        (disc(20, 13, 1.0), GOLD),
    ],
    # A mouse with its cord: cropped by hand.
    "mouse": [
        (stroke(12, 2, 12, 6, 1.4), DARK),
        (polygon([(7, 10), (8, 7.5), (10.5, 6.3), (13.5, 6.3), (16, 7.5), (17, 10),
                  (17, 17), (15.5, 20.5), (12, 22), (8.5, 20.5), (7, 17)]), BLUE),
        (bar(11.5, 6.3, 12.5, 12), WHITE),
        (bar(7, 11.5, 17, 12.5), WHITE),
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
