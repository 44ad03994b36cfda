#!/usr/bin/env python3
"""Draws the installer's icons (resources 10, 20, 30, 39, 40) as PNG files in icons/.

The pictures are described in a unit square with simple shapes and rendered with 4 x 4
supersampling, so every size comes from the same drawing. Monochrome variants are the colour
picture reduced to black and white. Run it again after changing a drawing; the PNG files are
kept in the repository, so building needs no Python.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "icons")


# --- shapes: each answers whether the point (x, y) of the unit square (y down) is inside -------

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(*points):
    def inside(x, y):
        result = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                result = not result
        return result
    return inside


def segment(xa, ya, xb, yb, width):
    def inside(x, y):
        dx, dy = xb - xa, yb - ya
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy)))
        return (x - xa - t * dx) ** 2 + (y - ya - t * dy) ** 2 <= (width / 2) ** 2
    return inside


# --- the pictures: lists of (shape, colour), later ones on top ----------------------------------

NAVY = (28, 52, 120)
BLUE = (52, 101, 196)
PAPER = (250, 246, 232)
LINE = (150, 140, 120)
GOLD = (232, 178, 36)
SUN = (250, 204, 40)
ORANGE = (236, 128, 24)
FOLDER = (226, 170, 60)
FOLDER_DARK = (176, 120, 30)
GREEN = (40, 150, 70)
RED = (190, 40, 40)
WHITE = (255, 255, 255)


def book():
    """Icon 10: an open book, the watch word program's sign."""
    shapes = [
        (polygon((0.06, 0.22), (0.5, 0.30), (0.94, 0.22), (0.94, 0.84), (0.5, 0.92), (0.06, 0.84)), NAVY),
        (polygon((0.10, 0.16), (0.48, 0.24), (0.48, 0.84), (0.10, 0.76)), PAPER),
        (polygon((0.52, 0.24), (0.90, 0.16), (0.90, 0.76), (0.52, 0.84)), PAPER),
    ]
    for i in range(4):
        y = 0.34 + i * 0.11
        shapes.append((segment(0.16, y - 0.02, 0.42, y + 0.03, 0.035), LINE))
        shapes.append((segment(0.58, y + 0.03, 0.84, y - 0.02, 0.035), LINE))
    shapes.append((rect(0.485, 0.24, 0.515, 0.86), GOLD))
    return shapes


def calendar():
    """Icon 20: a calendar leaf."""
    shapes = [
        (rounded(0.12, 0.16, 0.88, 0.92, 0.06), PAPER),
        (rect(0.12, 0.16, 0.88, 0.36), RED),
        (ring(0.30, 0.16, 0.07, 0.03), NAVY),
        (ring(0.70, 0.16, 0.07, 0.03), NAVY),
    ]
    for row in range(3):
        for col in range(4):
            x = 0.20 + col * 0.17
            y = 0.45 + row * 0.15
            shapes.append((rect(x, y, x + 0.10, y + 0.09), BLUE if (row, col) != (1, 2) else RED))
    return shapes


def lamp():
    """Icon 30: a light with its rays ("a lamp unto my feet")."""
    shapes = []
    for k in range(12):
        a = k * math.pi / 6
        shapes.append((segment(0.5 + 0.30 * math.cos(a), 0.5 + 0.30 * math.sin(a),
                               0.5 + 0.46 * math.cos(a), 0.5 + 0.46 * math.sin(a), 0.07), ORANGE))
    shapes.append((circle(0.5, 0.5, 0.26), SUN))
    shapes.append((circle(0.44, 0.44, 0.09), (255, 240, 170)))
    return shapes


def folder():
    """Icon 39: a folder with an arrow going in, beside the destination field."""
    return [
        (rounded(0.06, 0.22, 0.46, 0.40, 0.05), FOLDER_DARK),
        (rounded(0.06, 0.30, 0.94, 0.90, 0.06), FOLDER),
        (rect(0.06, 0.30, 0.94, 0.36), FOLDER_DARK),
        (rect(0.42, 0.06, 0.58, 0.52), GREEN),
        (polygon((0.26, 0.48), (0.74, 0.48), (0.5, 0.76)), GREEN),
    ]


def envelope():
    """Icon 40: a letter, beside the credits and the contact address."""
    return [
        (rect(0.08, 0.22, 0.92, 0.80), PAPER),
        (polygon((0.08, 0.22), (0.92, 0.22), (0.5, 0.56)), (226, 220, 200)),
        (segment(0.08, 0.22, 0.5, 0.56, 0.04), LINE),
        (segment(0.92, 0.22, 0.5, 0.56, 0.04), LINE),
        (segment(0.08, 0.80, 0.40, 0.52, 0.03), LINE),
        (segment(0.92, 0.80, 0.60, 0.52, 0.03), LINE),
        (rect(0.70, 0.28, 0.86, 0.42), BLUE),
    ]


# --- rendering ---------------------------------------------------------------------------------

def render(shapes, size, mono=False):
    """RGBA rows of the picture at size x size pixels."""
    n = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    colour = None
                    for shape, c in shapes:
                        if shape(x, y):
                            colour = c
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                r, g, b = r / a, g / a, b / a
            alpha = a / (n * n)
            if mono:
                dark = 0.299 * r + 0.587 * g + 0.114 * b < 170
                r = g = b = 0 if dark else 255
                alpha = 1.0 if alpha >= 0.5 else 0.0
            row += bytes((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(alpha * 255 + 0.5)))
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    size = len(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


ICONS = {
    10: (book, [32, 40], []),
    20: (calendar, [32], []),
    30: (lamp, [32], []),
    39: (folder, [16, 20, 32, 40], [16, 20, 32]),
    40: (envelope, [32], []),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for number, (drawing, colour_sizes, mono_sizes) in ICONS.items():
        shapes = drawing()
        for size in colour_sizes:
            write_png(os.path.join(OUT, f"icon{number}_{size}.png"), render(shapes, size))
        for size in mono_sizes:
            write_png(os.path.join(OUT, f"icon{number}_mono{size}.png"),
                      render(shapes, size, mono=True))


if __name__ == "__main__":
    main()
