#!/usr/bin/python3
"""Writes the program icon (resources/icons/norvane-<size>.png, RGBA, sizes
128, 48, 32, 16) and the small image fixtures of the interface tests
(tests/data/common-ui/). Run once from the repository root; the output is
committed."""
import math
import os
import struct
import zlib


def write_png(path, width, height, pixels, alpha):
    """pixels: rows of (r, g, b[, a]) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw.extend(px[:4] if alpha else px[:3])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(chunk(b"IEND", b""))


def icon(size):
    """A blue disc with a white diagonal band, soft edge, transparent corners."""
    rows = []
    c = (size - 1) / 2.0
    r = size / 2.0 - 0.5
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            a = max(0.0, min(1.0, r - d + 0.5))
            band = abs((x - c) - (c - y)) < size / 8.0
            col = (255, 255, 255) if band else (30, 90, 200)
            row.append(col + (int(round(a * 255)),))
        rows.append(row)
    return rows


def main():
    for size in (128, 48, 32, 16):
        write_png(f"resources/icons/norvane-{size}.png", size, size, icon(size), True)
    # Fixtures: an RGBA 16 x 16 and an RGB 24 x 24 image of known colours.
    write_png("tests/data/common-ui/rgba16.png", 16, 16,
              [[(255, 0, 0, 128)] * 16 for _ in range(16)], True)
    write_png("tests/data/common-ui/rgb24.png", 24, 24,
              [[(0, 128, 255)] * 24 for _ in range(24)], False)


if __name__ == "__main__":
    os.makedirs("resources/icons", exist_ok=True)
    os.makedirs("tests/data/common-ui", exist_ok=True)
    main()
