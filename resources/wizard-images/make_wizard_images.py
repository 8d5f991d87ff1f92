#!/usr/bin/python3
"""Draws the pictures of the matching wizard (run once; the output files are
committed). Only the standard library is used (zlib, struct).

  WizardCommonImages.xrc + 18 pictures: the images the pages fetch by name
      (an icon file, then PNG images).
  LeftNavigationPanel.xrc + 7 pictures: the step marks of the navigation
      panel, its background and the finish page's start pictures.
  HelpButton.png   24 x 24: the help bitmap of the dark button strip.
  BottomBorder.png 530 x 100: the strip at the foot of every page.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# 5 x 7 glyphs for the few letters the pictures carry.
GLYPHS = {
    "?": ["01110", "10001", "00001", "00110", "00100", "00000", "00100"],
    "i": ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    "!": ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
}


def png_bytes(width, height, channels, pixel):
    colour_type = {3: 2, 4: 6}[channels]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def png(name, width, height, channels, pixel):
    write(name, png_bytes(width, height, channels, pixel))


def glyph_at(char, x, y, left, top, scale):
    rows = GLYPHS[char]
    gx, gy = (x - left) // scale, (y - top) // scale
    return 0 <= gx < 5 and 0 <= gy < 7 and rows[gy][gx] == "1"


def disc(size, fill, ring, char=None, ink=(255, 255, 255), scale=None):
    """A round mark with an optional letter; RGBA."""
    c = (size - 1) / 2.0
    r = size / 2.0 - 0.5
    scale = scale or max(1, size // 10)
    left = int(c - 2.5 * scale + 0.5)
    top = int(c - 3.5 * scale + 0.5)

    def pixel(x, y):
        d2 = (x - c) ** 2 + (y - c) ** 2
        if d2 > r * r:
            return (0, 0, 0, 0)
        if char and glyph_at(char, x, y, left, top, scale):
            return ink + (255,)
        if d2 > (r - max(1, size // 12)) ** 2:
            return ring + (255,)
        return fill + (255,)
    return pixel


def chart(width, height, columns, rows, seed):
    """A printed chart of colour patches on white paper; RGB."""
    def pixel(x, y):
        margin = 6
        if x < margin or y < margin or x >= width - margin or y >= height - margin:
            return (250, 250, 250)
        cw = (width - 2 * margin) / columns
        ch = (height - 2 * margin) / rows
        i = int((x - margin) / cw)
        j = int((y - margin) / ch)
        k = (i * 7 + j * 13 + seed * 5) % 17
        if (x - margin) % cw < 1 or (y - margin) % ch < 1:
            return (255, 255, 255)
        return ((40 + k * 12) % 256, (90 + k * 29) % 256, (160 + k * 47) % 256)
    return pixel


def instrument(width, height, highlight):
    """A hand-held spectrophotometer seen from above; RGBA."""
    def pixel(x, y):
        cx = width / 2.0
        if abs(x - cx) < width * 0.3 and height * 0.1 < y < height * 0.9:
            if abs(x - cx) < width * 0.12 and height * 0.68 < y < height * 0.8:
                return highlight + (255,)
            if abs(x - cx) < width * 0.2 and height * 0.2 < y < height * 0.45:
                return (150, 200, 220, 255)
            return (70, 70, 75, 255)
        return (0, 0, 0, 0)
    return pixel


def ico(name, size, pixel):
    """An icon file with one 32-bit entry (BGRA plus an empty AND mask)."""
    xor = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(x, y)
            xor.extend((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    write(name, directory + image)


BLUE = (30, 90, 170)
GREEN = (40, 150, 70)
GREY = (150, 150, 150)

# Common images.
ico("ModuleAppIcon.ico", 32, disc(32, BLUE, (20, 50, 110), "1", scale=3))
png("info_24x24.png", 24, 24, 4, disc(24, BLUE, (20, 60, 120), "i", scale=2))
png("addprofile.png", 16, 16, 4, disc(16, GREEN, (20, 100, 40), "+", scale=2))
png("removeprofile.png", 16, 16, 4, disc(16, (190, 50, 40), (120, 30, 20), "-", scale=2))
png("info_1_16x16.png", 16, 16, 4, disc(16, BLUE, (20, 60, 120), "i", scale=2))
png("help.png", 24, 24, 4, disc(24, BLUE, (20, 60, 120), "?", scale=2))
png("TR110_calib.png", 64, 64, 4, instrument(64, 64, (255, 255, 255)))
png("circle_inactive.png", 16, 16, 4, disc(16, (210, 210, 210), GREY))
png("circle_active.png", 16, 16, 4, disc(16, (250, 180, 30), (170, 110, 0)))
png("circle_done.png", 16, 16, 4, disc(16, GREEN, (20, 100, 40)))
png("dravok_bg.png", 200, 40, 3, lambda x, y: (225 - y, 228 - y, 235 - y // 2))
png("color_patch.png", 24, 24, 3, lambda x, y: (0, 0, 0) if x in (0, 23) or y in (0, 23) else (0, 160, 200))
png("alert.png", 24, 24, 4, disc(24, (240, 190, 20), (150, 110, 0), "!", ink=(40, 30, 0), scale=2))
png("TR110_profile_234.png", 120, 90, 3, chart(120, 90, 9, 6, 1))
for page in range(1, 5):
    png("TR110_profile_928_Page_%d.png" % page, 120, 90, 3, chart(120, 90, 14, 10, page + 1))

# Navigation panel.
png("nav_current.png", 16, 16, 4, disc(16, (250, 180, 30), (170, 110, 0)))
png("nav_done.png", 16, 16, 4, disc(16, GREEN, (20, 100, 40)))
png("nav_tobedone.png", 16, 16, 4, disc(16, (210, 210, 210), GREY))
png("nav_background.png", 215, 130, 3, lambda x, y: (236 - y // 8, 238 - y // 8, 242 - y // 10))
png("dravok_start.png", 120, 32, 4,
    lambda x, y: ((40, 120, 200, 255) if 2 <= y <= 29 and 2 <= x <= 117 else (20, 60, 120, 255)))
png("dravok_highlight_bg.png", 430, 58, 3, lambda x, y: (200 - y // 2, 220 - y // 2, 245 - y // 4))
png("dravok_highlight_pressed.png", 430, 58, 3, lambda x, y: (150 - y // 2, 170 - y // 2, 210 - y // 4))

# Button strip and page foot.
png("HelpButton.png", 24, 24, 4, disc(24, (84, 84, 84), (200, 200, 200), "?", ink=(230, 230, 230), scale=2))
png("BottomBorder.png", 530, 100, 3,
    lambda x, y: (84, 84, 84) if y < 3 else (226 + (y * 14) // 100, 228 + (y * 12) // 100, 232 + (y * 10) // 100))

COMMON = [
    ("ModuleAppIcon", "wxIcon", "ModuleAppIcon.ico"),
    ("info_24x24", "wxBitmap", "info_24x24.png"),
    ("addprofile", "wxBitmap", "addprofile.png"),
    ("removeprofile", "wxBitmap", "removeprofile.png"),
    ("info_1_16x16", "wxBitmap", "info_1_16x16.png"),
    ("help", "wxBitmap", "help.png"),
    ("TR110_calib", "wxBitmap", "TR110_calib.png"),
    ("circle_inactive", "wxBitmap", "circle_inactive.png"),
    ("circle_active", "wxBitmap", "circle_active.png"),
    ("circle_done", "wxBitmap", "circle_done.png"),
    ("dravok_bg", "wxBitmap", "dravok_bg.png"),
    ("color_patch", "wxBitmap", "color_patch.png"),
    ("alert", "wxBitmap", "alert.png"),
    ("TR110_profile_234", "wxBitmap", "TR110_profile_234.png"),
] + [("TR110_profile_928_Page_%d" % p, "wxBitmap", "TR110_profile_928_Page_%d.png" % p) for p in range(1, 5)]

NAVIGATION = [
    ("LeftNavigationPanel::current", "nav_current.png"),
    ("LeftNavigationPanel::done", "nav_done.png"),
    ("LeftNavigationPanel::tobedone", "nav_tobedone.png"),
    ("LeftNavigationPanel::background", "nav_background.png"),
    ("Dravok::Start", "dravok_start.png"),
    ("Dravok::HighlightBG", "dravok_highlight_bg.png"),
    ("Dravok::HighlightPressed", "dravok_highlight_pressed.png"),
]


def xrc(name, objects):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.3.0.1">']
    for object_name, kind, file_name in objects:
        lines.append('  <object class="%s" name="%s">%s</object>' % (kind, object_name, file_name))
    lines.append("</resource>")
    write(name, ("\n".join(lines) + "\n").encode("utf-8"))


xrc("WizardCommonImages.xrc", [("CPrinterDataContainer::" + n, k, f) for n, k, f in COMMON])
xrc("LeftNavigationPanel.xrc", [(n, "wxBitmap", f) for n, f in NAVIGATION])
