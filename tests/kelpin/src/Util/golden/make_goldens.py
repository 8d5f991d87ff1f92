#!/usr/bin/python3
"""Writes the golden CGATS reference files of the reference-file tests.

The patch table below is typed from the product's table of the 46 patches
(percentages). RGB values are the percentage times 2.55 in double precision,
rounded to the nearest integer with halves away from zero. Run once from
this folder; the output is committed.
"""
from decimal import Decimal, ROUND_HALF_UP

TABLE = """
1 100 0 0 0 0 100 100
2 70 0 0 0 30 100 100
3 40 0 0 0 60 100 100
4 0 100 0 0 100 0 100
5 0 70 0 0 100 30 100
6 0 40 0 0 100 60 100
7 0 0 100 0 100 100 0
8 0 0 70 0 100 100 30
9 0 0 40 0 100 100 60
10 20 70 70 0 80 30 30
11 40 70 70 20 40 10 10
12 40 100 100 20 40 0 0
13 40 100 40 20 40 0 40
14 40 40 100 20 40 40 0
15 100 40 100 20 0 40 0
16 100 40 40 20 0 60 60
17 100 100 40 20 0 0 40
18 0 0 0 10 90 90 90
19 0 0 0 20 80 80 80
20 0 0 0 40 60 60 60
21 0 0 0 60 40 40 40
22 0 0 0 80 20 20 20
23 0 0 0 100 0 0 0
24 100 100 0 0 0 0 100
25 70 70 0 0 30 30 0
26 40 40 0 0 60 60 0
27 0 100 100 0 100 0 0
28 0 70 70 0 0 30 30
29 0 40 40 0 0 60 60
30 100 0 100 0 0 100 0
31 70 0 70 0 30 100 30
32 40 0 40 0 60 100 60
33 10 40 40 0 90 60 60
34 0 40 100 0 100 60 0
35 0 100 40 0 100 0 60
36 40 100 0 0 60 0 100
37 40 0 100 0 60 100 0
38 100 0 40 0 0 100 60
39 100 40 0 0 0 60 100
40 0 0 0 0 100 100 100
41 10 6 6 0 80 88 88
42 20 12 12 0 60 73 73
43 40 27 27 0 40 55 55
44 60 45 45 0 20 35 35
45 80 65 65 0 90 94 94
46 100 85 85 0 0 15 15
"""

ROWS = [[int(v) for v in line.split()] for line in TABLE.strip().splitlines()]


def rounded(value):
    # Decimal(float) is the exact double value; round half away from zero.
    return int(Decimal(value).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def write(name, rgb, sets, options):
    out = "CGATS.17\t\n"
    for key in sorted(options):
        out += "KEYWORD %s\n%s %s\n" % (key, key, options[key])
    out += "BEGIN_DATA_FORMAT\n"
    out += ("SAMPLE_ID\tRGB_R\tRGB_G\tRGB_B\n" if rgb
            else "SAMPLE_ID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\n")
    out += "END_DATA_FORMAT\n"
    out += "NUMBER_OF_SETS %d\nBEGIN_DATA\n" % sets
    for row in ROWS[:sets]:
        values = [rounded(v * 2.55) for v in row[5:8]] if rgb else row[1:5]
        out += "%d\t" % row[0] + "".join("%5d\t" % v for v in values) + "\n"
    out += "END_DATA\n\n"
    with open(name, "wb") as f:
        f.write(out.encode("utf-8"))


OPTIONS = {
    "ZEBRA_RULER_MODE": "ON",
    "ILLUMINATION_CONDITION": "M1",
    "LOWRES": "OFF",
    "ISIS_XL_FORMAT": "FALSE",
}

write("cmyk46.txt", False, 46, {})
write("rgb46.txt", True, 46, {})
write("cmyk46_options.txt", False, 46, OPTIONS)
write("rgb12_options.txt", True, 12, OPTIONS)
