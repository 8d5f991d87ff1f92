#!/usr/bin/python3
"""Writes the measured-chart fixtures of the settings page tests (CGATS
text as the measuring instrument writes it). Run once; the output is
committed.

  measured_flat46.it8   46 patches, flat reflectance 0.05 + 0.9 * p / 45
                        (L* is known exactly, a* = b* = 0), CMYK values
                        C = p, M = 2p, Y = 100 - 2p, K = p / 2
  measured_flat47.it8   the same with a 47th patch (reflectance 1.0)
  measured_ramp46.it8   46 patches whose reflectance at band b (380 + 10 b
                        nm) is 0.01 * (b + 1) + 0.0001 * p, the spectral
                        columns written from 730 nm down to 380 nm
  measured_45.it8       the first 45 patches of measured_flat46
  measured_35bands.it8  46 patches without the 730 nm column
  measured_garbage.it8  no chart at all
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
BANDS = [380 + 10 * b for b in range(36)]


def write(name, patches, bands, spectrum, order=None):
    order = order if order is not None else bands
    fields = ["SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"] + ["SPECTRAL_%d" % nm for nm in order]
    lines = ["CGATS.17", 'ORIGINATOR "settings page fixture"', 'DESCRIPTOR "%s"' % name,
             "NUMBER_OF_FIELDS %d" % len(fields), "BEGIN_DATA_FORMAT", " ".join(fields),
             "END_DATA_FORMAT", "NUMBER_OF_SETS %d" % patches, "BEGIN_DATA"]
    for p in range(patches):
        cmyk = [p, 2 * p, 100 - 2 * p, p / 2.0]
        values = ["%d" % (p + 1)] + ["%.4f" % v for v in cmyk]
        values += ["%.6f" % spectrum(p, nm) for nm in order]
        lines.append(" ".join(values))
    lines.append("END_DATA")
    with open(os.path.join(HERE, name), "w") as f:
        f.write("\n".join(lines) + "\n")


def flat(p, nm):
    return 1.0 if p == 46 else 0.05 + 0.9 * p / 45.0


def ramp(p, nm):
    return 0.01 * ((nm - 380) // 10 + 1) + 0.0001 * p


write("measured_flat46.it8", 46, BANDS, flat)
write("measured_flat47.it8", 47, BANDS, flat)
write("measured_ramp46.it8", 46, BANDS, ramp, order=list(reversed(BANDS)))
write("measured_45.it8", 45, BANDS, flat)
write("measured_35bands.it8", 46, BANDS[:-1], flat)
with open(os.path.join(HERE, "measured_garbage.it8"), "w") as f:
    f.write("this is not a measurement file\n")
