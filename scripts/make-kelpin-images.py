#!/usr/bin/python3
"""Writes the verification program's small status images (PNG, RGBA) into
resources/kelpin/images. Run once; the output is committed."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "kelpin", "images")


def png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def disc(size, colour, mark=None):
    centre = (size - 1) / 2.0
    radius = size / 2.0 - 0.5

    def pixel(x, y):
        d = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
        if d > radius:
            return (0, 0, 0, 0)
        if mark and mark(x, y, size):
            return (255, 255, 255, 255)
        return colour + (255,)
    return pixel


def bar(x, y, s):
    return s * 0.25 <= y < s * 0.75 and abs(x - (s - 1) / 2.0) < s / 10.0


def cross(x, y, s):
    m = s * 0.25
    return m <= x <= s - 1 - m and m <= y <= s - 1 - m and (abs(x - y) < 1.2 or abs(x + y - (s - 1)) < 1.2)


def tick(x, y, s):
    return (s * 0.25 <= x <= s * 0.45 and abs(y - x - s * 0.2) < 1.2) or \
           (s * 0.45 <= x <= s * 0.75 and abs(y + x - s * 1.1) < 1.2)


def dash(x, y, s):
    return s * 0.25 <= x <= s * 0.75 and abs(y - (s - 1) / 2.0) < s / 10.0


os.makedirs(OUT, exist_ok=True)
png(os.path.join(OUT, "status_pass.png"), 16, 16, disc(16, (40, 160, 60), tick))
png(os.path.join(OUT, "status_error.png"), 16, 16, disc(16, (200, 40, 40), cross))
png(os.path.join(OUT, "status_skip.png"), 16, 16, disc(16, (150, 150, 150), dash))
png(os.path.join(OUT, "heading.png"), 24, 24, disc(24, (40, 90, 170), bar))
png(os.path.join(OUT, "error_24.png"), 24, 24, disc(24, (200, 40, 40), cross))
