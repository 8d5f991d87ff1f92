#!/usr/bin/python3
"""Draws the two images of the profile information dialogs' header (run
once; the PNG files are committed):

  ProfileIcon.png        64 x 64, 8-bit RGBA: a sheet of paper with a folded
                         corner and three coloured bars (a profile file).
  ProfileIcon_48x48.png  48 x 48, the same picture at the smaller size.

ProfileInfoImages.xrc names them "CProfileInfoView::ProfileIcon" and
"CProfileInfoView::ProfileIcon_48x48". Only the standard library is used.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, size, pixel):
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # filter: none
        for x in range(size):
            raw.extend(pixel(x, y, size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def icon(x, y, size):
    # Work in a 64-unit square whatever the size.
    u = x * 64.0 / size
    v = y * 64.0 / size
    left, right, top, bottom, fold = 12, 52, 4, 60, 12
    if not (left <= u < right and top <= v < bottom):
        return (0, 0, 0, 0)
    # the folded corner at the top right
    if u - (right - fold) > v - top:
        return (0, 0, 0, 0)
    if u >= right - fold and v < top + fold:
        return (170, 180, 200, 255)
    edge = u < left + 1.5 or u >= right - 1.5 or v < top + 1.5 or v >= bottom - 1.5
    if edge:
        return (90, 100, 120, 255)
    bars = [((0, 170, 220), 24), ((220, 0, 130), 34), ((240, 210, 0), 44)]
    for colour, bar in bars:
        if bar <= v < bar + 7 and left + 6 <= u < right - 6:
            return colour + (255,)
    return (250, 250, 252, 255)


png(os.path.join(HERE, "ProfileIcon.png"), 64, icon)
png(os.path.join(HERE, "ProfileIcon_48x48.png"), 48, icon)
