#!/usr/bin/env python3
"""Draws the icons of the main window and the about box as PNG files here.

Uses the shapes and the renderer of make_icons.py (flat shapes over a
transparent canvas, 4x4 supersampling, standard library only):

    python3 make_window_icons.py            # writes every icon
    python3 make_window_icons.py help       # writes only the named ones
"""

import math
import os
import sys

import make_icons as base
from make_icons import bar, disc, polygon, ring, stroke

BLUE = (52, 110, 196, 255)
DARK_BLUE = (30, 70, 140, 255)
GREEN = (46, 150, 60, 255)
YELLOW = (236, 190, 40, 255)
ORANGE = (232, 140, 30, 255)
RED = (204, 40, 40, 255)
DARK_RED = (150, 20, 30, 255)
WHITE = (255, 255, 255, 255)
GREY = (110, 116, 124, 255)
LIGHT = (190, 196, 204, 255)
PAPER = (246, 246, 240, 255)
BLACK = (40, 40, 44, 255)


def arc(cx, cy, r, width, start, end):
    """Part of a ring between two angles in degrees (0 = right, clockwise)."""
    inside_ring = ring(cx, cy, r, width)

    def inside(x, y):
        if not inside_ring(x, y):
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return start <= angle <= end if start <= end else angle >= start or angle <= end
    return inside


def outline(x0, y0, x1, y1, width):
    """The border of a rectangle."""
    return lambda x, y: (x0 <= x <= x1 and y0 <= y <= y1
                         and not (x0 + width < x < x1 - width and y0 + width < y < y1 - width))


def arrow(x0, y0, x1, y1, width, head):
    """A stroke from (x0, y0) with a triangular head at (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy) or 1.0
    ux, uy = dx / length, dy / length
    bx, by = x1 - ux * head, y1 - uy * head
    px, py = -uy * head * 0.7, ux * head * 0.7
    shaft = stroke(x0, y0, bx, by, width)
    tip = polygon([(x1, y1), (bx + px, by + py), (bx - px, by - py)])
    return lambda x, y: shaft(x, y) or tip(x, y)


def magnifier():
    return [
        (stroke(14.5, 14.5, 21, 21, 3.6), GREY),
        (disc(10, 10, 7.5), WHITE),
        (ring(10, 10, 7, 2.2), GREY),
    ]


ICONS = {
    # A photograph with red crop corners: the program's own icon.
    "quorvane": [
        (bar(3, 5, 21, 19), PAPER),
        (outline(3, 5, 21, 19, 1.2), GREY),
        (polygon([(5, 17), (10, 10), (14, 15), (16, 12.5), (19, 17)]), GREEN),
        (disc(16.5, 8.5, 1.6), YELLOW),
        (bar(1, 2, 7, 3.6), RED), (bar(1, 2, 2.6, 8), RED),
        (bar(17, 20.4, 23, 22), RED), (bar(21.4, 16, 23, 22), RED),
    ],
    # Three bars: the main menu.
    "menu": [
        (bar(4, 5, 20, 7.5), GREY),
        (bar(4, 10.75, 20, 13.25), GREY),
        (bar(4, 16.5, 20, 19), GREY),
    ],
    # A ticked box: select all or none.
    "toggle": [
        (bar(4, 4, 20, 20), WHITE),
        (outline(4, 4, 20, 20, 1.6), GREY),
        (stroke(7.5, 12.5, 11, 16, 2.6), GREEN),
        (stroke(11, 16, 17, 8, 2.6), GREEN),
    ],
    # A green plus: add files.
    "add": [
        (disc(12, 12, 10), GREEN),
        (bar(10.6, 6, 13.4, 18), WHITE),
        (bar(6, 10.6, 18, 13.4), WHITE),
    ],
    # An arrow into a tray: fetch files from the external folder.
    "acquire": [
        (polygon([(2.5, 14), (7, 14), (8.5, 17), (15.5, 17), (17, 14), (21.5, 14),
                  (21.5, 21.5), (2.5, 21.5)]), GREY),
        (arrow(12, 2, 12, 14.5, 3.2, 6), BLUE),
    ],
    # A wrench: the options.
    "wrench": [
        (stroke(5, 19, 14, 10, 4), GREY),
        (disc(15.5, 8.5, 5.5), GREY),
        (polygon([(15.5, 8.5), (18, 1.5), (23, 6.5)]), (0, 0, 0, 0)),
        (disc(5, 19, 1.2), LIGHT),
    ],
    # A window with a lightning bolt: the action groups.
    "application_lightning": [
        (bar(2, 3, 20, 18), WHITE),
        (outline(2, 3, 20, 18, 1.2), GREY),
        (bar(2, 3, 20, 6), BLUE),
        (polygon([(15, 8), (9.5, 16), (13, 16), (10.5, 23), (19, 13.5), (15, 13.5),
                  (18, 8)]), YELLOW),
        (stroke(15, 8, 18, 8, 0.8), ORANGE),
    ],
    # A blue disc with a question mark: the tutorial pages.
    "help": [
        (disc(12, 12, 10.5), BLUE),
        (arc(12, 9.5, 3.6, 2.4, 170, 80), WHITE),
        (stroke(13, 13, 12, 15, 2.4), WHITE),
        (disc(12, 18.2, 1.5), WHITE),
    ],
    # A red gem: the usability tips.
    "ruby": [
        (polygon([(6, 4), (18, 4), (22, 9), (12, 21.5), (2, 9)]), RED),
        (polygon([(6, 4), (18, 4), (15.5, 9), (8.5, 9)]), (232, 96, 100, 255)),
        (polygon([(8.5, 9), (15.5, 9), (12, 21.5)]), DARK_RED),
    ],
    # A blue disc with an "i": about the program.
    "information": [
        (disc(12, 12, 10.5), BLUE),
        (disc(12, 7, 1.6), WHITE),
        (bar(10.7, 10, 13.3, 18), WHITE),
    ],
    # Three overlapping colour cards: the picked colour.
    "color_swatch": [
        (bar(2, 2, 13, 13), RED),
        (bar(7, 7, 18, 18), GREEN),
        (bar(11, 11, 22, 22), BLUE),
        (outline(11, 11, 22, 22, 0.8), DARK_BLUE),
    ],
    # Arrows to the four corners: fit the whole image.
    "arrow_out": [
        (arrow(9.5, 9.5, 2.5, 2.5, 2.2, 5), BLUE),
        (arrow(14.5, 9.5, 21.5, 2.5, 2.2, 5), BLUE),
        (arrow(9.5, 14.5, 2.5, 21.5, 2.2, 5), BLUE),
        (arrow(14.5, 14.5, 21.5, 21.5, 2.2, 5), BLUE),
    ],
    # Arrows from the corners to the middle: fit the crop.
    "arrow_in": [
        (arrow(2.5, 2.5, 10, 10, 2.2, 5), BLUE),
        (arrow(21.5, 2.5, 14, 10, 2.2, 5), BLUE),
        (arrow(2.5, 21.5, 10, 14, 2.2, 5), BLUE),
        (arrow(21.5, 21.5, 14, 14, 2.2, 5), BLUE),
    ],
    "img_zoomin": magnifier() + [
        (bar(9, 6.5, 11, 13.5), BLUE),
        (bar(6.5, 9, 13.5, 11), BLUE),
    ],
    "img_zoomout": magnifier() + [
        (bar(6.5, 9, 13.5, 11), BLUE),
    ],
    # A yellow folder: the file entries.
    "folder": [
        (polygon([(2, 5), (9, 5), (11, 7.5), (22, 7.5), (22, 20), (2, 20)]), ORANGE),
        (bar(2, 9.5, 22, 20), YELLOW),
    ],
    # A mouse pointer: the selection entries.
    "cursor": [
        (polygon([(6, 2), (6, 20), (10, 16), (13, 22.5), (16, 21), (13, 14.5), (19, 14.5)]),
         BLACK),
        (polygon([(7.4, 5.2), (7.4, 16.8), (10.4, 13.8), (13.6, 20.4), (14.2, 20.1),
                  (11.2, 13.2), (15.8, 13.2)]), WHITE),
    ],
    # Two crop brackets around a picture: the crop column of the list.
    "crop": [
        (bar(6.5, 6.5, 17.5, 17.5), (120, 170, 220, 255)),
        (bar(5, 1.5, 7.5, 19), GREY), (bar(5, 16.5, 22.5, 19), GREY),
        (bar(1.5, 5, 19, 7.5), GREY), (bar(16.5, 5, 19, 22.5), GREY),
    ],
    # A list with bullets: the review of files to be added.
    "text_list_bullets": [
        (disc(5, 6, 1.8), BLUE), (bar(9, 5, 21, 7), GREY),
        (disc(5, 12, 1.8), BLUE), (bar(9, 11, 21, 13), GREY),
        (disc(5, 18, 1.8), BLUE), (bar(9, 17, 21, 19), GREY),
    ],
}

# The drop-down mark of tool buttons with a menu, drawn small: a style sheet
# shows it at its own size.
SMALL_ICONS = {
    "pull_down": (7, [(polygon([(0.5, 1.5), (6.5, 1.5), (3.5, 5)]), GREY)]),
}


def write(folder, name, size, layers):
    base.SIZE = size
    with open(os.path.join(folder, name + ".png"), "wb") as out:
        out.write(base.png(base.render(layers)))


def main(names):
    folder = os.path.dirname(os.path.abspath(__file__))
    for name in names or sorted(list(ICONS) + list(SMALL_ICONS)):
        if name in SMALL_ICONS:
            size, layers = SMALL_ICONS[name]
            write(folder, name, size, layers)
        else:
            write(folder, name, 24, ICONS[name])


if __name__ == "__main__":
    main(sys.argv[1:])
