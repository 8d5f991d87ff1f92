#!/usr/bin/python3
"""Draws the images of the profiler summary page (run once; the PNG files
are committed):

  Inspect1.png .. Inspect3.png  55 x 55, 8-bit RGBA: a magnifying glass over
                                a colour chart, for the normal, highlight and
                                pressed faces of the inspect button.
  MeasureHelp.png               24 x 24, 8-bit RGBA: the question-mark help
                                picture of the measurement dialog.

Only the standard library is used (zlib, struct).
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


PATCHES = [(220, 40, 40), (40, 170, 60), (40, 80, 210), (240, 200, 30)]


def inspect(ring):
    def pixel(x, y):
        dx, dy = x - 30, y - 24
        r = math.hypot(dx, dy)
        if 14 <= r <= 18:
            return ring + (255,)
        if x >= 39 and y >= 33 and abs((x - 39) - (y - 33)) <= 3 and x <= 52:
            return (70, 50, 30, 255)
        if 6 <= x < 46 and 8 <= y < 40:
            col = min((x - 6) // 10, 3)
            return PATCHES[(col + (y - 8) // 16) % 4] + (255 if r < 14 else 200,)
        return (0, 0, 0, 0)
    return pixel


def helpmark(x, y):
    r = math.hypot(x - 11.5, y - 11.5)
    if r <= 11:
        inside = (8 <= x <= 15 and 4 <= y <= 6) or (14 <= x <= 16 and 6 <= y <= 11) or \
                 (11 <= x <= 13 and 11 <= y <= 15) or (11 <= x <= 13 and 17 <= y <= 19)
        return (255, 255, 255, 255) if inside else (30, 90, 200, 255)
    return (0, 0, 0, 0)


png(os.path.join(HERE, "Inspect1.png"), 55, 55, inspect((90, 90, 90)))
png(os.path.join(HERE, "Inspect2.png"), 55, 55, inspect((20, 90, 200)))
png(os.path.join(HERE, "Inspect3.png"), 55, 55, inspect((10, 50, 140)))
png(os.path.join(HERE, "MeasureHelp.png"), 24, 24, helpmark)
