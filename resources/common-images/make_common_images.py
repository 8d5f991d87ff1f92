#!/usr/bin/python3
"""Draws the two images compiled into the programs (run once; the PNG files
are committed):

  ModuleSplash.png  440 x 100, 8-bit RGB, no transparency: the About window.
                    A blue band on the left, a light field with a thin rule
                    on the right where the text lines go (x >= 140).
  AlertYellow.png   32 x 32, 8-bit RGBA: a yellow warning triangle with an
                    exclamation mark on a transparent ground.

Only the standard library is used (zlib, struct).
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, channels, pixel):
    colour_type = {3: 2, 4: 6}[channels]
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def splash(x, y):
    if x < 120:
        # blue band, lighter towards the top, with a white ring as a mark
        shade = 150 - y // 2
        dx, dy = x - 60, y - 50
        r2 = dx * dx + dy * dy
        if 22 * 22 <= r2 <= 28 * 28:
            return (255, 255, 255)
        return (20, 60 + shade // 3, shade + 60)
    if x < 124:
        return (200, 200, 210)
    if y == 92 and x >= 140:
        return (150, 170, 200)
    grey = 246 - (x - 124) // 40
    return (grey, grey, grey + 4 if grey < 251 else 255)


def alert(x, y):
    # triangle with its tip at (15.5, 2) and base at y = 29
    cx = 15.5
    top, base = 2.0, 29.0
    if top <= y <= base:
        half = (y - top) / (base - top) * 14.0
        if abs(x + 0.5 - cx) <= half:
            border = abs(x + 0.5 - cx) > half - 1.6 or y >= base - 1
            if border:
                return (150, 110, 0, 255)
            mark = (14 <= x <= 17) and (10 <= y <= 20 or 23 <= y <= 25)
            if mark:
                return (40, 30, 0, 255)
            return (255, 210, 20, 255)
    return (0, 0, 0, 0)


png(os.path.join(HERE, "ModuleSplash.png"), 440, 100, 3, splash)
png(os.path.join(HERE, "AlertYellow.png"), 32, 32, 4, alert)
