#!/usr/bin/env python3
"""Draws the ribbon's icons (16 and 32 pixels) into src/res/icons as PNG files.

Each icon is a few filled shapes on a 32 x 32 grid, rendered with 4 x 4
supersampling; the 16-pixel image is the same drawing at half scale. The
application icon is drawn at every size of the desktop's icon theme too
(installed as share/icons/hicolor/NxN/apps/vantrel.png, and the window icon),
and written as SVG for the theme's scalable size (app.svg).
Run again after changing a drawing; the PNG and SVG files are committed.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "src", "res", "icons")

BLUE, DARK, GREY, LIGHT = (40, 90, 180), (30, 40, 70), (120, 125, 135), (235, 238, 245)
GREEN, RED, YELLOW, WHITE = (40, 150, 70), (200, 50, 50), (235, 185, 60), (255, 255, 255)


def poly(*points, colour):
    return ("poly", points, colour)


def rect(x0, y0, x1, y1, colour):
    return poly((x0, y0), (x1, y0), (x1, y1), (x0, y1), colour=colour)


def circle(cx, cy, r, colour):
    return ("circle", (cx, cy, r), colour)


def inside(shape, x, y):
    kind, data, _ = shape
    if kind == "circle":
        cx, cy, r = data
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    hit = False
    n = len(data)
    for i in range(n):
        (x0, y0), (x1, y1) = data[i], data[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def render(shapes, size):
    scale, ss = 32.0 / size, 4
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    x, y = (px + (sx + 0.5) / ss) * scale, (py + (sy + 0.5) / ss) * scale
                    colour = None
                    for shape in shapes:
                        if inside(shape, x, y):
                            colour = shape[2]
                    if colour:
                        acc[0] += colour[0]; acc[1] += colour[1]; acc[2] += colour[2]; acc[3] += 1
            a = acc[3]
            if a:
                row += bytes([acc[0] // a, acc[1] // a, acc[2] // a, 255 * a // (ss * ss)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(path, rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def write_svg(path, shapes):
    def number(v):
        return f"{v:.3f}".rstrip("0").rstrip(".")

    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">']
    for kind, data, colour in shapes:
        fill = "#%02x%02x%02x" % colour
        if kind == "circle":
            cx, cy, r = data
            lines.append(f'  <circle cx="{number(cx)}" cy="{number(cy)}" r="{number(r)}" fill="{fill}"/>')
        else:
            points = " ".join(f"{number(x)},{number(y)}" for x, y in data)
            lines.append(f'  <polygon points="{points}" fill="{fill}"/>')
    lines.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def triangle_right(x0, x1, colour):
    return poly((x0, 7), (x1, 16), (x0, 25), colour=colour)


def triangle_left(x0, x1, colour):
    return poly((x1, 7), (x0, 16), (x1, 25), colour=colour)


def printer(extra=()):
    return [rect(9, 4, 23, 12, WHITE), rect(4, 11, 28, 23, GREY), rect(8, 19, 24, 28, WHITE),
            rect(10, 22, 22, 23, GREY), rect(10, 25, 20, 26, GREY), circle(24.5, 14.5, 1.3, GREEN)] + list(extra)


def star(cx, cy, r, colour):
    pts = []
    for i in range(10):
        a = math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.45
        pts.append((cx + rr * math.cos(a), cy - rr * math.sin(a)))
    return poly(*pts, colour=colour)


ICONS = {
    "app": [rect(2, 2, 30, 30, BLUE), poly((7, 8), (11, 8), (16, 21), (21, 8), (25, 8), (18, 26), (14, 26), colour=WHITE)],
    "open": [poly((3, 8), (12, 8), (14, 11), (27, 11), (27, 26), (3, 26), colour=(200, 150, 40)),
             poly((6, 14), (30, 14), (26, 26), (3, 26), colour=YELLOW)],
    "timecode": [rect(3, 7, 29, 25, DARK)] + [circle(5.5 + i * 3.5, 16, 1.3, WHITE if i % 3 else YELLOW) for i in range(7)]
    + [rect(5, 9, 27, 11, GREY), rect(5, 21, 27, 23, GREY)],
    "print": printer(),
    "quickprint": printer([poly((20, 2), (29, 2), (24, 9), (28, 9), (18, 18), (21, 10), (17, 10), colour=YELLOW)]),
    "preview": printer([circle(21, 20, 7, DARK), circle(21, 20, 5, LIGHT), poly((25, 25), (27, 23), (31, 28), (29, 30), colour=DARK)]),
    "printsetup": printer([star(24, 8, 7, BLUE)]),
    "close": [poly((6, 9), (9, 6), (16, 13), (23, 6), (26, 9), (19, 16), (26, 23), (23, 26), (16, 19), (9, 26), (6, 23), (13, 16), colour=RED)],
    "exit": [rect(5, 4, 19, 28, GREY), rect(7, 6, 17, 28, LIGHT), poly((14, 14), (24, 14), (24, 10), (30, 16), (24, 22), (24, 18), (14, 18), colour=GREEN)],
    "first": [rect(6, 7, 9, 25, BLUE), triangle_left(9, 18, BLUE), triangle_left(17, 26, BLUE)],
    "previous": [triangle_left(9, 23, BLUE)],
    "pause": [rect(9, 7, 14, 25, BLUE), rect(18, 7, 23, 25, BLUE)],
    "play": [triangle_right(10, 25, GREEN)],
    "next": [triangle_right(9, 23, BLUE)],
    "last": [triangle_right(6, 15, BLUE), triangle_right(14, 23, BLUE), rect(23, 7, 26, 25, BLUE)],
    "windows": [rect(3, 4, 21, 18, DARK), rect(4, 8, 20, 17, LIGHT), rect(11, 13, 29, 28, DARK), rect(12, 17, 28, 27, WHITE)],
    "panel_controls": [rect(3, 6, 29, 26, DARK), triangle_right(12, 22, WHITE)],
    "panel_view": [poly((2, 16), (9, 9), (23, 9), (30, 16), (23, 23), (9, 23), colour=DARK), circle(16, 16, 6, WHITE), circle(16, 16, 3, BLUE)],
    "panel_window": [rect(4, 5, 28, 27, DARK), rect(6, 10, 26, 25, LIGHT)],
}


def sizes(name):
    return (16, 22, 24, 32, 48, 64, 128, 256) if name == "app" else (16, 32)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, shapes in ICONS.items():
        for size in sizes(name):
            write_png(os.path.join(OUT, f"{name}_{size}.png"), render(shapes, size), size)
    write_svg(os.path.join(OUT, "app.svg"), ICONS["app"])
    with open(os.path.join(OUT, "..", "vantrel.qrc"), "w") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/icons">\n')
        for name in ICONS:
            for size in sizes(name):
                f.write(f'  <file alias="{name}_{size}.png">icons/{name}_{size}.png</file>\n')
        f.write("</qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
