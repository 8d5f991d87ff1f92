#!/usr/bin/python3
"""Draws the two button pictures of the output profile selection page (run
once; the PNG files are committed):

  OpenProfile.png  23 x 18, 8-bit RGBA: an open yellow folder.
  ViewInfo.png     23 x 18, 8-bit RGBA: a blue disc with a white "i".

DeviceLinkImages.xrc names them "OutputProfileSelection::OpenProfile" and
"OutputProfileSelection::ViewInfo". Only the standard library is used.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 23, 18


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
    with open(path, "wb") as out:
        out.write(data)


def folder(x, y):
    edge = (120, 90, 20, 255)
    if 3 <= x <= 9 and y == 3:
        return edge
    if 3 <= x <= 19 and 4 <= y <= 15:
        if x in (3, 19) or y in (4, 15):
            return edge
        # The open flap: a lighter band slanting over the lower half.
        if y >= 8 and x >= 3 + (y - 8):
            return (255, 220, 90, 255)
        return (230, 180, 40, 255)
    return (255, 255, 255, 0)


def info(x, y):
    cx, cy, r = 11.0, 8.5, 8.0
    d = math.hypot(x + 0.5 - cx - 0.5, y + 0.5 - cy)
    if d > r:
        return (255, 255, 255, 0)
    if x in (11, 12) and (y == 4 or 7 <= y <= 13):
        return (255, 255, 255, 255)
    return (30, 90, 200, 255)


png(os.path.join(HERE, "OpenProfile.png"), W, H, folder)
png(os.path.join(HERE, "ViewInfo.png"), W, H, info)
with open(os.path.join(HERE, "DeviceLinkImages.xrc"), "w") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
              '<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.3.0.1">\n'
              '  <object class="wxBitmap" name="OutputProfileSelection::OpenProfile">'
              'OpenProfile.png</object>\n'
              '  <object class="wxBitmap" name="OutputProfileSelection::ViewInfo">'
              'ViewInfo.png</object>\n'
              '</resource>\n')
