#!/usr/bin/python3
"""Writes spectral_measurement_4028.txt: a measured CMYK chart of 4,028
patches with 36 spectral bands (380-730 nm) in the form the matching program
writes its measurement files (quoted header keywords, CMYK_ and SPECTRAL_
columns). The reflectances come from a simple subtractive model of four inks
on paper, so the spectra are smooth and plausible; the patch order is fixed
by a seeded shuffle. Run once; the output is committed."""

import math
import os
import random

PATCHES = 4028
BANDS = [380 + 10 * i for i in range(36)]

HEADER = [
    ("ORIGINATOR", "Norvane"),
    ("DESCRIPTOR", "Profiling chart"),
    ("CREATED", "Wed Dec 16 10:00:00 2026"),
    ("TRACKING_ID", "6D33-CF80"),
    ("INSTRUMENTATION", "i1Pro2"),
    ("INSTRUMENTATION_SN", "1234567"),
    ("INSTRUMENT_FILTER", "M1 - D50 UV included"),
    ("LAYOUT", "4028 patches"),
    ("MAX2LIMIT", "200"),
    ("MAX3LIMIT", "280"),
    ("MAX4LIMIT", "320"),
    ("PRINTER_NAME", "Press 1"),
    ("PRINTER_MODEL", "XC-500"),
    ("PRINTER_TYPE", "Toner"),
    ("MEDIA_TYPE", "Coated 130 g"),
    ("PRINTER_MANUFACTURER", "Maker"),
    ("CALIBRATED_PATCHES", "Yes"),
    ("INCLD_SNL_CALIB", "Yes"),
    ("PATCH_TYPE", "Profiling"),
]
STANDARD = {"ORIGINATOR", "DESCRIPTOR", "CREATED", "INSTRUMENTATION"}


def absorption(centre, width):
    return [math.exp(-((nm - centre) / width) ** 2) for nm in BANDS]


# Absorption of each ink over the bands: cyan absorbs red, magenta green,
# yellow blue, black everything.
INKS = [
    [max(a, b) for a, b in zip(absorption(640, 70), absorption(720, 60))],
    absorption(540, 45),
    [max(a, b) for a, b in zip(absorption(430, 40), absorption(380, 40))],
    [0.92 + 0.02 * math.sin(nm / 50.0) for nm in BANDS],
]
PAPER = [0.78 + 0.12 * (1 - math.exp(-(nm - 380) / 40.0)) for nm in BANDS]


def reflectance(cmyk):
    out = []
    for band, paper in enumerate(PAPER):
        density = sum(2.2 * (c / 100.0) ** 0.9 * ink[band] for c, ink in zip(cmyk, INKS))
        out.append(paper * 10 ** (-density) + 0.004)
    return out


def patches():
    levels = [0, 10, 20, 30, 40, 55, 70, 85, 100]
    grid = [(c, m, y, k) for k in (0, 20, 40, 60, 80, 100) for c in levels for m in levels
            for y in levels if c + m + y + k <= 320]
    rng = random.Random(4028)
    rng.shuffle(grid)
    chosen = grid[:PATCHES]
    while len(chosen) < PATCHES:
        chosen.append(tuple(rng.choice(levels) for _ in range(4)))
    return chosen


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "spectral_measurement_4028.txt")
    lines = ["CGATS.17"]
    for key, value in HEADER:
        if key not in STANDARD:
            lines.append('KEYWORD "%s"' % key)
        lines.append('%s "%s"' % (key, value))
    lines.append('KEYWORD "SAMPLE_NAME"')
    lines.append("NUMBER_OF_FIELDS %d" % (6 + len(BANDS)))
    lines.append("BEGIN_DATA_FORMAT")
    lines.append("SAMPLE_ID SAMPLE_NAME CMYK_C CMYK_M CMYK_Y CMYK_K " +
                 " ".join("SPECTRAL_%d" % nm for nm in BANDS))
    lines.append("END_DATA_FORMAT")
    lines.append("NUMBER_OF_SETS %d" % PATCHES)
    lines.append("BEGIN_DATA")
    for i, cmyk in enumerate(patches(), 1):
        values = " ".join("%.4f" % r for r in reflectance(cmyk))
        lines.append('%d "P%d" %s %s' % (i, i, " ".join("%.2f" % v for v in cmyk), values))
    lines.append("END_DATA")
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
