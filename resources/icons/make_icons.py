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


def arrow_up(cx, top, bottom, head, shaft):
    """An arrow pointing up: a triangle head over a bar."""
    return [polygon([(cx, top), (cx + head, top + head), (cx - head, top + head)]),
            bar(cx - shaft / 2, top + head - 0.5, cx + shaft / 2, bottom)]


def frame(x0, y0, x1, y1, width):
    """The outline of a rectangle."""
    return [bar(x0, y0, x1, y0 + width), bar(x0, y1 - width, x1, y1),
            bar(x0, y0, x0 + width, y1), bar(x1 - width, y0, x1, y1)]


def corners(x0, y0, x1, y1, length, width):
    """Crop marks: an L at each corner of a rectangle."""
    return [bar(x0, y0, x0 + length, y0 + width), bar(x0, y0, x0 + width, y0 + length),
            bar(x1 - length, y0, x1, y0 + width), bar(x1 - width, y0, x1, y0 + length),
            bar(x0, y1 - width, x0 + length, y1), bar(x0, y1 - length, x0 + width, y1),
            bar(x1 - length, y1 - width, x1, y1), bar(x1 - width, y1 - length, x1, y1)]


def arc(cx, cy, r, width, start, end):
    """Part of a ring between two angles in degrees (0 east, counting clockwise on screen)."""
    def inside(x, y):
        if abs(math.hypot(x - cx, y - cy) - r) > width / 2:
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (angle - start) % 360 <= (end - start) % 360
    return inside


def upside_down(shape):
    return lambda x, y: shape(x, SIZE - y)


def each(shapes, colour):
    return [(shape, colour) for shape in shapes]


RED = (204, 40, 40, 255)
WHITE = (255, 255, 255, 255)
GREY = (110, 116, 124, 255)
LIGHT = (190, 196, 204, 255)
BLUE = (52, 110, 196, 255)
DARKBLUE = (30, 70, 140, 255)
ORANGE = (240, 140, 30, 255)
DARK = (60, 64, 72, 255)
GOLD = (232, 176, 32, 255)
GREEN = (52, 150, 60, 255)
YELLOW = (236, 188, 40, 255)
PURPLE = (130, 70, 170, 255)
SKY = (120, 180, 230, 255)
PINK = (236, 120, 150, 255)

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
    # A green disc with a white plus: add.
    "add": [
        (disc(12, 12, 10), GREEN),
        (bar(10.6, 6, 13.4, 18), WHITE),
        (bar(6, 10.6, 18, 13.4), WHITE),
    ],
    # A red disc with a white bar: cancel, remove all.
    "cancel": [
        (disc(12, 12, 10), RED),
        (bar(6, 10.5, 18, 13.5), WHITE),
    ],
    # A pencil lying from the lower left to the upper right.
    "pencil": [
        (stroke(6.5, 17.5, 17, 7, 5), YELLOW),
        (stroke(16, 8, 19, 5, 5), PINK),
        (polygon([(3, 21), (4.2, 15.8), (8.2, 19.8)]), DARK),
    ],
    # An open folder.
    "folder": [
        (polygon([(2, 6), (9, 6), (11, 8), (20, 8), (20, 19), (2, 19)]), ORANGE),
        (polygon([(5, 11), (22.5, 11), (19.5, 19), (2, 19)]), YELLOW),
    ],
    # A sheet with a blue arrow going down into a tray: write to a file.
    "img_savetotarget": [
        (bar(3, 16, 21, 21), GREY),
        (bar(5, 17.5, 19, 19.5), LIGHT),
        (polygon([(12, 16), (6.5, 10.5), (17.5, 10.5)]), BLUE),
        (bar(10, 3, 14, 11), BLUE),
    ],
    "arrow_up": each(arrow_up(12, 3, 21, 8, 5), BLUE),
    "arrow_down": each([upside_down(shape) for shape in arrow_up(12, 3, 21, 8, 5)], BLUE),
    # Crop marks around a blue picture.
    "crop_fixed": [(bar(6, 6, 18, 18), SKY)] + each(corners(2, 2, 22, 22, 7, 2.4), DARK),
    # Crop marks drawn in towards the picture: trim.
    "crop_trim": [(bar(2, 2, 22, 22), LIGHT), (bar(7, 7, 17, 17), SKY)]
                 + each(corners(5, 5, 19, 19, 5, 2.2), DARK),
    # A wide picture beside a tall one: reshape to an aspect.
    "crop_aspect": [(bar(2, 8, 14, 16), SKY), (bar(16, 3, 22, 21), SKY)]
                   + each(frame(2, 8, 14, 16, 1.5) + frame(16, 3, 22, 21, 1.5), DARK),
    # Crop marks with arrows pointing outwards: enlarge or move.
    "crop_enlarge": [(bar(8, 8, 16, 16), SKY)] + each(corners(6, 6, 18, 18, 4, 2), DARK)
                    + [(polygon([(1, 1), (7, 1), (1, 7)]), BLUE),
                       (polygon([(23, 23), (17, 23), (23, 17)]), BLUE)],
    # Crop marks with a green tick: apply the crop.
    "crop_apply": [(bar(4, 4, 20, 20), SKY)] + each(corners(2, 2, 22, 22, 6, 2.2), DARK)
                  + [(stroke(7, 12.5, 10.5, 16, 3), GREEN), (stroke(10.5, 16, 17, 8, 3), GREEN)],
    # A blue arrow turning anticlockwise.
    "arrow_rotate_anticlockwise": [
        (arc(12, 13, 7.5, 3.2, 200, 160), BLUE),
        (polygon([(0.5, 10), (9, 10), (4.7, 16.5)]), BLUE),
    ],
    # A small picture and a larger frame with a diagonal arrow: resize.
    "resize": [(bar(2, 12, 12, 22), SKY)] + each(frame(2, 2, 22, 22, 1.6), DARK)
              + [(stroke(9, 15, 18, 6, 2.4), BLUE), (polygon([(19.5, 4.5), (19.5, 11), (13, 4.5)]), BLUE)],
    # Two triangles mirrored about a dashed axis.
    "shape_flip_horizontal": [
        (polygon([(10.5, 4), (10.5, 20), (2, 20)]), BLUE),
        (polygon([(13.5, 4), (13.5, 20), (22, 20)]), LIGHT),
        (bar(11.4, 2, 12.6, 6), DARK), (bar(11.4, 9, 12.6, 13), DARK), (bar(11.4, 16, 12.6, 22), DARK),
    ],
    # A tilted picture and the upright frame it is turned into.
    "untilt": [
        (polygon([(7, 3), (21, 7), (17, 21), (3, 17)]), SKY),
    ] + each(frame(4, 4, 20, 20, 1.6), DARK),
    # A picture with a green arrow going right: convert.
    "picture_go": [(bar(2, 3, 17, 17), SKY), (polygon([(2, 17), (7, 10), (12, 17)]), GREEN)]
                  + each(frame(2, 3, 17, 17, 1.4), DARK)
                  + [(bar(11, 15, 18, 19), GREEN), (polygon([(17, 11.5), (23, 17), (17, 22.5)]), GREEN)],
    # A picture in a wide frame.
    "photo": [(bar(2, 3, 22, 21), ORANGE), (bar(5, 6, 19, 18), SKY),
              (polygon([(5, 18), (10, 11), (15, 18)]), GREEN), (disc(15.5, 9.5, 1.8), YELLOW)],
    # A picture with a text line below it.
    "caption": [(bar(3, 2, 21, 15), SKY), (polygon([(3, 15), (8, 9), (13, 15)]), GREEN)]
               + each(frame(3, 2, 21, 15, 1.4), DARK)
               + [(bar(3, 18, 21, 20.5), DARK)],
    # A tipped paint can pouring.
    "paintcan": [
        (polygon([(4, 9), (13, 3), (19, 12), (10, 18)]), GREY),
        (polygon([(13, 3), (19, 12), (17.5, 13)]), LIGHT),
        (disc(19.5, 17, 3), BLUE), (bar(18.5, 12, 20.5, 17), BLUE),
    ],
    # A wheel of colour segments.
    "color_wheel": [
        (lambda x, y, c=c: math.hypot(x - 12, y - 12) <= 10
         and int(((math.degrees(math.atan2(y - 12, x - 12)) + 360) % 360) // 60) == c,
         colour)
        for c, colour in enumerate([RED, ORANGE, YELLOW, GREEN, BLUE, PURPLE])
    ] + [(disc(12, 12, 3), WHITE)],
    # A pink eraser rubbing out a line.
    "eraser": [
        (polygon([(3, 15), (12, 6), (19, 13), (10, 22)]), PINK),
        (polygon([(12, 6), (15, 3), (22, 10), (19, 13)]), BLUE),
        (bar(12, 20.5, 22, 22), DARK),
    ],
    # Lines of text, justified.
    "text_align_justify": each([bar(3, 4, 21, 6), bar(3, 8.5, 21, 10.5), bar(3, 13, 21, 15),
                                bar(3, 17.5, 14, 19.5)], DARK),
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
