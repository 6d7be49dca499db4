#!/usr/bin/env python3
"""Draws the program's icon at every size it ships in.

A dark rounded square with a gold ring and a gold centre dot. Writes the PNG
files next to this script, the page's favicon, and the 16x16 straight-alpha
RGBA pixels that the program compiles in for the window and the tray.
Run it again after changing the drawing; the outputs are committed.
"""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent

SURFACE_TOP = (0x24, 0x24, 0x38)
SURFACE_BOTTOM = (0x12, 0x12, 0x1C)
EDGE = (0x3D, 0x3D, 0x5C)
GOLD = (0xD4, 0xAF, 0x47)

SUPERSAMPLE = 4


def rounded_square(x, y, half, radius):
    """Signed distance to a rounded square centred on the origin (unit space)."""
    qx, qy = abs(x) - (half - radius), abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def sample(x, y, size):
    """Colour and coverage of one point; x and y run from -1 to 1."""
    px = 2.0 / size  # one pixel in unit space
    body = rounded_square(x, y, 0.94, 0.30)
    if body > 0:
        return None
    t = (y + 1) / 2
    colour = tuple(a + (b - a) * t for a, b in zip(SURFACE_TOP, SURFACE_BOTTOM))
    if body > -max(px, 0.035):
        colour = EDGE
    r = math.hypot(x, y)
    ring_width = max(0.15, 1.6 * px)
    if abs(r - 0.50) < ring_width / 2 or r < max(0.17, 1.2 * px):
        colour = GOLD
    return colour


def render(size):
    pixels = bytearray()
    n = SUPERSAMPLE
    for row in range(size):
        for col in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    x = ((col + (sx + 0.5) / n) / size) * 2 - 1
                    y = ((row + (sy + 0.5) / n) / size) * 2 - 1
                    c = sample(x, y, size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits == 0:
                pixels += bytes(4)
            else:
                pixels += bytes(round(a / hits) for a in acc)
                pixels.append(round(255 * hits / (n * n)))
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    for size in (16, 32, 48, 64, 128, 256):
        (HERE / f"{size}x{size}.png").write_bytes(png(size, render(size)))
    (ROOT / "frontend/static/favicon.png").write_bytes(png(128, render(128)))

    small = render(16)
    lines = [", ".join(f"0x{b:02x}" for b in small[i:i + 16]) for i in range(0, len(small), 16)]
    (ROOT / "src/core/assets/window_icon_rgba.inc").write_text(
        "// 16x16 RGBA pixels, straight alpha, rows from the top.\n"
        "// Made by data/icons/make_icons.py; do not edit.\n"
        + ",\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
