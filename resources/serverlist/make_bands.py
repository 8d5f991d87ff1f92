#!/usr/bin/python3
"""Writes the two row bands of the printer list (640 x 25 PNG each):

ServerListBand.png          white, row 24 (index 23) grey (203, 203, 203)
                            except in the first column
ServerListBandSelected.png  blue (0, 162, 232), bottom row dark grey (51, 51, 51)

Run once from this folder; the output is committed.
"""
import struct
import zlib

WIDTH, HEIGHT = 640, 25


def png(rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


white, grey = (255, 255, 255), (203, 203, 203)
band = [[white] * WIDTH for _ in range(HEIGHT)]
band[23] = [white] + [grey] * (WIDTH - 1)

blue, dark = (0, 162, 232), (51, 51, 51)
selected = [[blue] * WIDTH for _ in range(HEIGHT - 1)] + [[dark] * WIDTH]

with open("ServerListBand.png", "wb") as f:
    f.write(png(band))
with open("ServerListBandSelected.png", "wb") as f:
    f.write(png(selected))
