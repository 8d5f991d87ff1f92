#!/usr/bin/env python3
"""Writes the golden target files and patch label of the patch tests.

Every byte is produced here from the file layout, the patch sets and the
ordering rules as described for the target writer and the label, not by the
program. The fixture session (see tests/norvane/patches/fixture.h):
printer kind 1 (server "Server1", printer id "P7"), instrument 1
"KVT TR-220", measurement condition 1 (M1), low resolution on, zebra ruler
off, tracking id "AB12-CD34", limits 400/300/200 (4-, 3-, 2-ink), bitmap
patches, printed calibrated, server calibration included, output target
type 0, program "Halvo Norvane" version "1.0.0.0", clock 2026-05-06
13:45:10 in the C locale.

Run from this folder:  python3 make_goldens.py
"""
import locale
import math
import struct
import time

locale.setlocale(locale.LC_ALL, "C")
CREATED = time.strftime("%c", (2026, 5, 6, 13, 45, 10, 2, 126, -1))

SERVER, PRINTER_ID = "Server1", "P7"
MODEL, MAKER = "Model <7> & Co", "Halvo"


def header(layout_count, cmyk):
    out = ["CGATS.17\n\n",
           'ORIGINATOR\t"Halvo Norvane1.0.0.0"\n',
           'FILE_DESCRIPTOR\t"Output Characterisation"\n',
           'CREATED\t"%s"\n\n' % CREATED,
           'INSTRUMENTATION\t"KVT TR-220"\n\n']

    def kw(name, value, quoted=True):
        out.append("KEYWORD\t%s\n" % name)
        out.append('%s\t"%s"\n\n' % (name, value) if quoted else "%s\t%s\n\n" % (name, value))

    kw("INSTRUMENTATION_SN", "")
    kw("INSTRUMENT_FILTER", "M1 - D50 UV included")
    kw("TRACKING_ID", "AB12-CD34")
    kw("LAYOUT", "%s patches" % layout_count)
    kw("PRINTER_NAME", "%s/%s" % (SERVER, PRINTER_ID))
    kw("PRINTER_MODEL", MODEL)
    kw("PRINTER_MANUFACTURER", MAKER)
    kw("PRINTER_TYPE", "HALVO_PRINTER")
    kw("MEDIA_TYPE", "Glossy 250")
    kw("OUTPUT_PROFILE_ID", "OP-1")
    kw("MEAS_GOAL_DESC", "Goal A")
    kw("PATCH_TYPE", "Bitmap Images")
    kw("CALIBRATED_PATCHES", "Yes")
    kw("INCLD_SNL_CALIB", "Yes")
    if cmyk:
        kw("MAX2LIMIT", "200")
        kw("MAX3LIMIT", "300")
        kw("MAX4LIMIT", "400")
    kw("ILLUMINATION_CONDITION", "1")
    kw("LOWRES", "1", quoted=False)
    kw("ZEBRA_RULER_MODE", "0", quoted=False)
    return "".join(out)


def target(head, format_line, rows):
    text = head + "\n"
    text += "BEGIN_DATA_FORMAT\n" + format_line + "\nEND_DATA_FORMAT\n"
    text += "NUMBER_OF_SETS %d\n" % len(rows) + "BEGIN_DATA\n"
    for row in rows:
        text += "%d\t" % row[0] + "".join("%5.0f\t" % v for v in row[1:]) + "\n"
    return text + "END_DATA\n\n"


# ---- calibration set -------------------------------------------------------
LEVELS = [0, 1, 3, 5, 8, 10, 13, 15, 18, 20, 23, 26, 28, 31, 36, 41, 46, 51, 64, 77,
          89, 102, 115, 127, 140, 153, 166, 179, 191, 204, 217, 229, 242, 255]
ORDER = [1, 52, 95, 135, 5, 60, 90, 118, 9, 57, 71, 129, 13, 65, 82, 131, 17, 67, 79,
         127, 21, 47, 76, 106, 25, 63, 74, 112, 29, 54, 87, 109, 33, 43, 35, 124, 37, 126,
         39, 93, 41, 101, 34, 44, 99, 46, 22, 48, 133, 50, 114, 2, 53, 30, 55, 116, 10,
         58, 104, 6, 61, 97, 26, 64, 14, 84, 18, 68, 69, 70, 11, 122, 73, 27, 75, 23,
         77, 120, 19, 80, 92, 15, 83, 66, 85, 86, 31, 88, 89, 7, 91, 81, 40, 94, 3,
         96, 62, 98, 45, 100, 42, 102, 103, 59, 105, 24, 107, 108, 32, 110, 111, 28, 113, 51,
         115, 56, 117, 8, 119, 78, 121, 72, 123, 36, 125, 38, 20, 128, 12, 130, 16, 132, 49,
         134, 4, 136]


def calibration_rows():
    rows = []
    for n in ORDER:
        inks = [0.0] * 4
        inks[(n - 1) // 34] = float(LEVELS[(n - 1) % 34])
        rows.append([n] + [v / 2.55 for v in inks])
    return rows


# ---- RGB set ---------------------------------------------------------------
L9 = [0, 12, 25, 37, 50, 63, 75, 88, 100]
L18 = [6, 12, 18, 25, 31, 37, 43, 50, 56, 63, 69, 75, 81, 88, 91, 93, 96, 98]
L3 = [4, 8, 19]
P3 = [96, 91, 81]


def up(x):
    return 100 if x + 6 > 100 else x + 6


def candidates():
    c = [None] * 918
    for r in range(9):
        for g in range(9):
            for b in range(9):
                c[81 * r + 9 * g + b] = (L9[r], L9[g], L9[b])
    for i in range(18):
        c[729 + i] = (L18[i],) * 3
    for j in range(3):
        for k in range(3):
            v = [0, 0, 0]
            v[k] = L3[j]
            c[747 + 3 * j + k] = tuple(v)
    groups = [
        (756, lambda l: (up(l), l, l), (100, 0, 0), lambda j: (P3[j], L3[j], L3[j])),
        (783, lambda l: (l, up(l), l), (0, 100, 0), lambda j: (L3[j], P3[j], L3[j])),
        (810, lambda l: (l, l, up(l)), (0, 0, 100), lambda j: (L3[j], L3[j], P3[j])),
        (837, lambda l: (l, up(l), up(l)), (0, 100, 100), lambda j: (L3[j], 100 - L3[j], 100 - L3[j])),
        (864, lambda l: (up(l), l, up(l)), (100, 0, 100), lambda j: (100 - L3[j], L3[j], 100 - L3[j])),
        (891, lambda l: (up(l), up(l), l), (100, 100, 0), lambda j: (100 - L3[j], 100 - L3[j], L3[j])),
    ]
    for base, grey, colour, channel in groups:
        for i in range(18):
            c[base + i] = grey(L18[i])
        for j in range(3):
            for k in range(3):
                v = list(colour)
                v[k] = channel(j)[k]
                c[base + 18 + 3 * j + k] = tuple(v)
    assert all(x is not None for x in c)
    return c


def distinct(cand, prev, g):
    a, b, c = cand
    d, e, f = prev
    dr, dg, db = abs(a - d), abs(b - e), abs(c - f)
    h = 1 if g < 3 else g - 1
    if g == 0 and a <= 15 and b <= 15 and c <= 15:
        return False
    if g == 0 and a >= 90 and b >= 90 and c >= 90:
        return False
    if g == 0 and all(40 <= x <= 60 for x in (a, b, c)):
        return False
    if dr > 70 or dg > 70 or db > 70:
        return True
    if sum(x >= 40 for x in (dr, dg, db)) >= 2:
        return True
    if g != 0:
        t1, t2 = 40 // h, 30 // g
        ds = [dr, dg, db]
        for i in range(3):
            if ds[i] >= t1 and any(ds[j] >= t2 for j in range(3) if j != i):
                return True
    if h >= 2:
        t1 = 40 // h
        if dr >= t1 or dg >= t1 or db > t1:
            return True
    return False


def rgb_order():
    c = candidates()
    used = [False] * 918
    out = [c[0]]
    used[0] = True
    prev = c[0]
    descending = True
    for p in range(1, 918):
        if p % 18 == 0:
            prev = c[728]
        pick = None
        for k in range(0, 911, 10):
            if not used[k] and distinct(c[k], prev, 0):
                pick = k
                break
        if pick is None:
            walk = range(917, 0, -1) if descending else range(0, 918)
            for k in walk:
                if not used[k] and distinct(c[k], prev, 0):
                    pick = k
                    break
            descending = not descending
        level = 0
        while pick is None:
            level += 1
            for k in range(917, -1, -1):
                if not used[k] and distinct(c[k], prev, level):
                    pick = k
                    break
        used[pick] = True
        out.append(c[pick])
        prev = c[pick]
    for a, b in [(916, 900), (914, 863), (912, 845), (89, 709), (82, 717), (566, 913),
                 (567, 914), (568, 915), (559, 560), (496, 497), (522, 523), (576, 577),
                 (865, 448), (847, 415), (829, 398), (883, 381), (901, 364), (324, 270),
                 (456, 146), (414, 172), (109, 110), (114, 118), (148, 153)]:
        out[a], out[b] = out[b], out[a]
    return out


def round_half_down(x):
    # single-precision distance to the ceiling
    f = struct.unpack("f", struct.pack("f", x))[0]
    if math.ceil(f) - f < 0.5:
        return int(x + 0.5)
    return int(x)


def rgb_rows():
    return [[i] + [float(round_half_down(v * 255 / 100)) for v in rgb]
            for i, rgb in enumerate(rgb_order())]


# ---- label -----------------------------------------------------------------
def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def label():
    entries = [("Created: ", CREATED), ("Instrument: ", "KVT TR-220"),
               ("Instrument Filter: ", "M1 - D50 UV included"), ("Patch Layout: ", "234"),
               ("Server: ", "%s/%s" % (SERVER, PRINTER_ID)), ("Printer: ", MODEL),
               ("Patch ID: ", "AB12-CD34"), ("Forced Calibration State: ", "Calibrated"),
               ("Limits: ", "400/300/200"), ("Type: ", "Bitmap Images")]
    text = '<?xml version="1.0" standalone="yes"?>\n<kvttext std_version="1.0" dtd_version="1.0">\n'
    for key, value in entries:
        text += "<entry>\n<key>%s</key>\n<value>%s</value>\n</entry>\n" % (escape(key), escape(value))
    return text + "</kvttext>"


def write(name, text):
    with open(name, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def main():
    write("calibration_PP.it8", target(header("136", True), "ID CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K",
                                       calibration_rows()))
    # The 918 target: instrument mode 11 (layout "918"), colour space RGB.
    write("rgb918_PP.it8", target(header("918", False), "ID\tRGB_R\tRGB_G\tRGB_B", rgb_rows()))
    write("PatchInfoXML.xml", label())


if __name__ == "__main__":
    main()
