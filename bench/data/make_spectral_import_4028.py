#!/usr/bin/python3
"""Writes spectral_import_4028.txt: a measured CMYK profiling chart of 4,028
patches with 36 spectral bands (380-730 nm), as the profiling pages import
it: quoted header keywords of the matching program, CMYK_ and SPECTRAL_
columns. Unlike spectral_measurement_4028.txt it is a chart the profile
builder accepts: a regular 7 x 7 x 7 CMY grid at each of 11 black levels,
finer single-ink ramps, and 199 patches measured a second time (slightly
off) for the repeatability. The reflectances come from the subtractive
model of make_spectral_measurement.py; the patch order is fixed by a seeded
shuffle. Run once; the output is committed."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_spectral_measurement import BANDS, reflectance  # noqa: E402

PATCHES = 4028

HEADER = [
    ("ORIGINATOR", "Halvo Norvane"),
    ("CREATED", "Wed Dec 16 10:00:00 2026"),
    ("TRACKING_ID", "6D33-CF80"),
    ("INSTRUMENTATION", "X-Rite i1Pro2"),
    ("INSTRUMENTATION_SN", "1234567"),
    ("INSTRUMENT_FILTER", "M1 - D50 UV included"),
    ("LAYOUT", "4028 patches"),
    ("MAX2LIMIT", "200"),
    ("MAX3LIMIT", "280"),
    ("MAX4LIMIT", "320"),
    ("PRINTER_NAME", "Press/p1"),
    ("PRINTER_MODEL", "XC-500"),
    ("PRINTER_TYPE", "PS_PRINTER"),
    ("MEDIA_TYPE", "Coated 130 g"),
    ("PRINTER_MANUFACTURER", "Maker"),
    ("CALIBRATED_PATCHES", "Yes"),
    ("INCLD_SNL_CALIB", "Yes"),
    ("PATCH_TYPE", "Profiling"),
    ("COLORSPACE", "CMYK"),
]
STANDARD = {"ORIGINATOR", "CREATED", "INSTRUMENTATION"}


def patches():
    levels = [0, 15, 30, 50, 70, 85, 100]
    blacks = [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]
    grid = [(c, m, y, k) for k in blacks for c in levels for m in levels for y in levels]
    ramps = []
    for steps in [5, 10, 20, 25, 35, 40, 45, 55, 60, 65, 75, 80, 90, 95]:
        for ink in range(4):
            ramps.append(tuple(steps if i == ink else 0 for i in range(4)))
    rng = random.Random(4028)
    chart = [(p, 0.0) for p in grid + ramps]
    repeats = rng.sample(grid, PATCHES - len(chart))
    chart += [(p, 0.002 + 0.004 * rng.random()) for p in repeats]
    rng.shuffle(chart)
    return chart


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "spectral_import_4028.txt")
    lines = ["CGATS.17"]
    for key, value in HEADER:
        if key not in STANDARD:
            lines.append("KEYWORD\t%s" % key)
        lines.append('%s\t"%s"' % (key, value))
    lines.append("NUMBER_OF_FIELDS\t%d" % (5 + len(BANDS)))
    lines.append("BEGIN_DATA_FORMAT")
    lines.append("SAMPLE_ID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\t" +
                 "\t".join("SPECTRAL_%d" % nm for nm in BANDS))
    lines.append("END_DATA_FORMAT")
    lines.append("NUMBER_OF_SETS\t%d" % PATCHES)
    lines.append("BEGIN_DATA")
    for i, (cmyk, offset) in enumerate(patches(), 1):
        values = "\t".join("%.4f" % (r + offset) for r in reflectance(cmyk))
        lines.append("%d\t%s\t%s" % (i, "\t".join("%g" % v for v in cmyk), values))
    lines.append("END_DATA")
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
