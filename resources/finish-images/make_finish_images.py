#!/usr/bin/python3
"""Draws the finish page's device-link picture (run once; the output files
are committed). Only the standard library is used (zlib, struct).

  FinishImages.xrc + LaunchDeviceLink.png (64 x 64): two overlapping
      colour discs joined by a link bar, shown after a device link was made.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def link_picture(x, y):
    def inside(cx, cy, r):
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if 26 <= y <= 37 and 18 <= x <= 45:
        return (60, 60, 60, 255)
    if inside(20, 32, 14):
        return (0, 160, 220, 255)
    if inside(44, 32, 14):
        return (230, 0, 120, 255)
    return (255, 255, 255, 0)


XRC = """<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.3.0.1">
  <object class="wxBitmap" name="Dravok::LaunchDeviceLink">LaunchDeviceLink.png</object>
</resource>
"""

if __name__ == "__main__":
    write_png(os.path.join(HERE, "LaunchDeviceLink.png"), 64, 64, link_picture)
    with open(os.path.join(HERE, "FinishImages.xrc"), "w", encoding="utf-8") as out:
        out.write(XRC)
