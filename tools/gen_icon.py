#!/usr/bin/env python3
"""Draws the Quorvane icon: a switch matrix seen from the front.

Inputs run in from the left as horizontal lines, outputs leave at the bottom as vertical
lines, and one lit crosspoint per output shows where a signal is routed. Writes PNG files
for the common sizes and icon/quorvane.ico holding them all. Python 3 standard library only;
every pixel is computed from distances to the shapes, so edges are smooth at every size.

    python3 tools/gen_icon.py [OUT_DIR]      (default: icon/ beside tools/)
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 128, 256)

BACKGROUND_TOP = (0x1E, 0x2F, 0x44)
BACKGROUND_BOTTOM = (0x14, 0x20, 0x30)
RIM = (0x3A, 0x55, 0x75)
GRID = (0x5B, 0x77, 0x93)
PORT = (0x9F, 0xB8, 0xCF)
LIT = (0x3C, 0xD6, 0xA8)
LIT_CORE = (0xE8, 0xFF, 0xF6)
ROUTE = (0x3C, 0xD6, 0xA8)

# For each output column, the input row routed to it.
ROUTES_4 = (2, 0, 3, 1)
ROUTES_3 = (1, 0, 2)


def coverage(distance, pixel):
    """Share of a pixel covered by a shape, from the signed distance (negative inside)."""
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def rounded_box(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - hw + r
    qy = abs(y - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) - half_width


def disc(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def blend(under, over, alpha):
    return tuple(u + (o - u) * alpha for u, o in zip(under, over))


def layout(size):
    """The grid positions in unit coordinates; small icons get a 3 x 3 matrix."""
    n = 3 if size < 32 else 4
    lo, hi = (0.30, 0.74) if n == 3 else (0.28, 0.76)
    lines = [lo + (hi - lo) * i / (n - 1) for i in range(n)]
    return n, lines, ROUTES_3 if n == 3 else ROUTES_4


def pixel_colour(size, x, y):
    """Colour and alpha of the pixel centred at unit coordinates (x, y)."""
    px = 1.0 / size
    n, lines, routes = layout(size)
    line_w = max(0.5 * px, 0.018)
    dot_r = max(0.8 * px, 0.028)
    lit_r = max(1.4 * px, 0.060 if n == 4 else 0.075)

    body = rounded_box(x, y, 0.5, 0.5, 0.47, 0.47, 0.17)
    alpha = coverage(body, px)
    if alpha == 0.0:
        return (0, 0, 0), 0.0
    colour = blend(BACKGROUND_TOP, BACKGROUND_BOTTOM, min(1.0, max(0.0, y)))
    if size >= 32:
        rim = abs(body + 0.012) - 0.008
        colour = blend(colour, RIM, coverage(rim, px) * 0.8)

    first, last = lines[0], lines[-1]
    left, bottom = 0.13, 0.87
    for row in lines:  # inputs enter from the left
        colour = blend(colour, GRID, coverage(segment(x, y, left, row, last, row, line_w), px))
    for col in lines:  # outputs leave at the bottom
        colour = blend(colour, GRID, coverage(segment(x, y, col, first, col, bottom, line_w), px))
    if size >= 24:
        for pos in lines:  # the port of each input and output
            colour = blend(colour, PORT, coverage(
                rounded_box(x, y, left, pos, 0.035, 0.035, 0.012), px))
            colour = blend(colour, PORT, coverage(
                rounded_box(x, y, pos, bottom, 0.035, 0.035, 0.012), px))
    for col, row_index in enumerate(routes):  # the routed signal, lit from crosspoint down
        cx, cy = lines[col], lines[row_index]
        colour = blend(colour, ROUTE, coverage(segment(x, y, cx, cy, cx, bottom, line_w * 1.6), px))
    for row in lines:
        for col in lines:
            colour = blend(colour, GRID, coverage(disc(x, y, col, row, dot_r), px))
    for col, row_index in enumerate(routes):
        cx, cy = lines[col], lines[row_index]
        if size >= 48:  # a soft glow around the lit crosspoint
            glow = max(0.0, 1.0 - math.hypot(x - cx, y - cy) / (lit_r * 2.2))
            colour = blend(colour, LIT, glow * glow * 0.45)
        colour = blend(colour, LIT, coverage(disc(x, y, cx, cy, lit_r), px))
        if size >= 32:
            colour = blend(colour, LIT_CORE, coverage(disc(x, y, cx, cy, lit_r * 0.42), px))
    return colour, alpha


def render(size):
    """Rows of RGBA bytes, top row first."""
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            colour, alpha = pixel_colour(size, (i + 0.5) / size, (j + 0.5) / size)
            row += bytes(int(round(c)) for c in colour) + bytes((int(round(alpha * 255)),))
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(size, rows):
    """A 32-bit icon bitmap: header, BGRA rows bottom up, then an all-clear AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for i in range(0, len(r), 4):
            red, green, blue, alpha = r[i:i + 4]
            pixels += bytes((blue, green, red, alpha))
    mask_stride = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_stride * size)


def ico_bytes(images):
    """An icon file; the 256-pixel image is stored as PNG, the smaller ones as bitmaps."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for size, rows in images:
        blob = png_bytes(size, rows) if size >= 256 else dib_bytes(size, rows)
        dim = 0 if size >= 256 else size
        entries.append(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "icon"
    out.mkdir(parents=True, exist_ok=True)
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, rows))
        (out / f"quorvane-{size}.png").write_bytes(png_bytes(size, rows))
    (out / "quorvane.ico").write_bytes(ico_bytes(images))


if __name__ == "__main__":
    main()
