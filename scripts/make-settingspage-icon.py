#!/usr/bin/python3
"""Writes the settings page's 48 x 48 welcome icon (PNG, RGBA) into
resources/kelpin/images/welcome_48.png: a blue disc with a white tick.
Run once; the output is committed."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "kelpin", "images", "welcome_48.png")
SIZE = 48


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


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def pixel(x, y):
    centre = (SIZE - 1) / 2.0
    radius = SIZE / 2.0 - 1.0
    d = math.hypot(x - centre, y - centre)
    if d > radius:
        return (0, 0, 0, 0)
    tick = min(segment_distance(x, y, 13, 25, 21, 33), segment_distance(x, y, 21, 33, 35, 15))
    if tick < 2.6:
        return (255, 255, 255, 255)
    return (30, 90, 200, 255)


if __name__ == "__main__":
    png(OUT, SIZE, SIZE, pixel)
