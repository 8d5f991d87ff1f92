#!/usr/bin/python3
"""Writes rgb_grid5.txt: an RGB printer chart whose device values form a
complete 5 x 5 x 5 cube (0, 64, 128, 191, 255 on R, G and B), "measured" as
sRGB (IEC 61966-2-1 decoding, D65 primaries adapted to D50 with the Bradford
matrix of the ICC sRGB profile). XYZ are in percent, white Y = 100. Run once
from anywhere; the output is committed beside this script."""
import os

LEVELS = [0, 64, 128, 191, 255]
# sRGB to D50 XYZ (the colorant tags of the ICC sRGB profile).
M = [[0.4360747, 0.3850649, 0.1430804],
     [0.2225045, 0.7168786, 0.0606169],
     [0.0139322, 0.0971045, 0.7141733]]


def linear(v):
    c = v / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def main():
    rows = []
    for r in LEVELS:
        for g in LEVELS:
            for b in LEVELS:
                lin = [linear(r), linear(g), linear(b)]
                xyz = [100.0 * sum(M[i][j] * lin[j] for j in range(3)) for i in range(3)]
                rows.append((r, g, b, xyz))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "rgb_grid5.txt"), "w", newline="\n") as out:
        out.write("CGATS.17\n\n")
        out.write('ORIGINATOR "make_rgb_grid.py"\n')
        out.write('DESCRIPTOR "RGB 5x5x5 cube measured as sRGB"\n\n')
        out.write("NUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n")
        out.write("SAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n\n")
        out.write("NUMBER_OF_SETS %d\nBEGIN_DATA\n" % len(rows))
        for n, (r, g, b, xyz) in enumerate(rows, 1):
            out.write("%d %d %d %d %.4f %.4f %.4f\n" % (n, r, g, b, xyz[0], xyz[1], xyz[2]))
        out.write("END_DATA\n")


if __name__ == "__main__":
    main()
