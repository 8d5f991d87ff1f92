#!/usr/bin/python3
"""Measured calibration page for the solid-density tests: cyan, magenta and
black ramps, paper, and mixed patches, but no patch of yellow alone.

Every spectrum is flat (the same reflectance at every wavelength), so each
of its densities, whatever the filter, is -log10(reflectance). A ramp
patch at t percent of its ink has density solid * t / 100; the strongest
patch of each ramp stands in the middle of the ramp, not at its end. Mixed
patches are darker than any solid and must not count for any ink.

Expected largest solid densities: cyan 1.40, magenta 1.25, yellow 0,
black 1.80.

Output: calibration_page.txt (reflectance in percent, 380..730 nm).
"""
import os

SOLID = {"C": 1.40, "M": 1.25, "K": 1.80}
RAMP = [10, 25, 50, 100, 75, 40]

patches = [((0, 0, 0, 0), 0.0)]
for ink, channel in (("C", 0), ("M", 1), ("K", 3)):
    for t in RAMP:
        cmyk = [0, 0, 0, 0]
        cmyk[channel] = t
        patches.append((tuple(cmyk), SOLID[ink] * t / 100.0))
# Mixed patches: two inks, or a solid with a touch of another ink.
patches.append(((50, 0, 100, 0), 2.0))
patches.append(((0, 100, 0, 1), 2.2))
patches.append(((1, 0, 0, 100), 2.4))
patches.append(((0, 0, 100, 30), 1.9))

waves = list(range(380, 731, 10))
lines = ["CGATS.17", 'ORIGINATOR\t"synthetic calibration page"', 'INSTRUMENTATION\t"TR-110"',
         "NUMBER_OF_FIELDS\t%d" % (5 + len(waves)), "BEGIN_DATA_FORMAT",
         "\t".join(["SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"] +
                   ["SPECTRAL_%d" % w for w in waves]),
         "END_DATA_FORMAT", "NUMBER_OF_SETS\t%d" % len(patches), "BEGIN_DATA"]
for n, (cmyk, density) in enumerate(patches, 1):
    reflectance = 100.0 * 10.0 ** (-density)
    lines.append("\t".join([str(n)] + [str(v) for v in cmyk] +
                           ["%.6f" % reflectance] * len(waves)))
lines.append("END_DATA")
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "calibration_page.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
