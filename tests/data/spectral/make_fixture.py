#!/usr/bin/env python3
"""Builds the spectral integration fixture.

Writes a set of synthetic reflectance spectra (10 nm steps, 360..780 nm)
into spectra_in.ti3, has Argyll's spec2cie compute their CIE XYZ under D50
with the CIE 1931 2 degree observer (spectra_spec2cie.ti3), and collects
spectra and XYZ into spec2cie_d50.txt, one spectrum per line:

    start count r1 .. rn X Y Z

Run from this folder:  python3 make_fixture.py   (needs argyll's spec2cie)
"""
import math
import subprocess

START, END, STEP = 360, 780, 10
WAVES = list(range(START, END + 1, STEP))


def gauss(centre, width, peak, base):
    return [base + peak * math.exp(-0.5 * ((w - centre) / width) ** 2) for w in WAVES]


def sigmoid(edge, width, lo, hi):
    return [lo + (hi - lo) / (1.0 + math.exp(-(w - edge) / width)) for w in WAVES]


def spectra():
    out = []
    for level in (1.0, 0.5, 0.18, 0.02):
        out.append([level] * len(WAVES))
    out.append([0.05 + 0.9 * i / (len(WAVES) - 1) for i in range(len(WAVES))])
    out.append([0.95 - 0.9 * i / (len(WAVES) - 1) for i in range(len(WAVES))])
    # Ink-like patches: cyan, magenta, yellow, red, green, blue.
    out.append([min(0.9, 0.05 + v) for v in gauss(480, 45, 0.8, 0.0)])
    magenta = [a * b for a, b in zip(sigmoid(600, 12, 0.05, 0.9), [1.0] * len(WAVES))]
    out.append([max(m, 0.05 + g) for m, g in zip(magenta, gauss(430, 30, 0.5, 0.0))])
    out.append(sigmoid(500, 10, 0.06, 0.88))
    out.append(sigmoid(590, 10, 0.05, 0.86))
    out.append(gauss(530, 35, 0.55, 0.04))
    out.append(gauss(450, 30, 0.6, 0.04))
    # Narrow features that test the sampling of the tables.
    for centre in (400, 440, 560, 620, 680):
        out.append(gauss(centre, 12, 0.8, 0.1))
    return out


def write_ti3(path, rows):
    fields = ["SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"] + \
        ["SPEC_%d" % w for w in WAVES]
    with open(path, "w") as f:
        f.write("CTI3\n\nDESCRIPTOR \"Synthetic reflectance spectra\"\n")
        f.write("ORIGINATOR \"make_fixture.py\"\n")
        f.write("DEVICE_CLASS \"OUTPUT\"\nCOLOR_REP \"CMYK_XYZ\"\n")
        f.write("KEYWORD \"SPECTRAL_BANDS\"\nSPECTRAL_BANDS \"%d\"\n" % len(WAVES))
        f.write("KEYWORD \"SPECTRAL_START_NM\"\nSPECTRAL_START_NM \"%f\"\n" % START)
        f.write("KEYWORD \"SPECTRAL_END_NM\"\nSPECTRAL_END_NM \"%f\"\n" % END)
        f.write("KEYWORD \"SPECTRAL_NORM\"\nSPECTRAL_NORM \"100.0\"\n\n")
        f.write("NUMBER_OF_FIELDS %d\nBEGIN_DATA_FORMAT\n%s\nEND_DATA_FORMAT\n\n"
                % (len(fields), " ".join(fields)))
        f.write("NUMBER_OF_SETS %d\nBEGIN_DATA\n" % len(rows))
        for i, r in enumerate(rows):
            f.write("%d 0 0 0 0 %s\n" % (i + 1, " ".join("%.6f" % (100.0 * v) for v in r)))
        f.write("END_DATA\n")


def read_xyz(path):
    lines = open(path).read().split("\n")
    fmt = lines.index("BEGIN_DATA_FORMAT")
    names = lines[fmt + 1].split()
    data = lines.index("BEGIN_DATA")
    out = []
    for line in lines[data + 1:]:
        if line.startswith("END_DATA"):
            break
        v = line.split()
        out.append(tuple(float(v[names.index(k)]) for k in ("XYZ_X", "XYZ_Y", "XYZ_Z")))
    return out


def main():
    rows = spectra()
    write_ti3("spectra_in.ti3", rows)
    subprocess.run(["spec2cie", "-i", "D50", "-o", "1931_2", "spectra_in.ti3",
                    "spectra_spec2cie.ti3"], check=True)
    xyz = read_xyz("spectra_spec2cie.ti3")
    assert len(xyz) == len(rows)
    with open("spec2cie_d50.txt", "w") as f:
        f.write("# start count reflectances... X Y Z (spec2cie -i D50 -o 1931_2)\n")
        for r, (x, y, z) in zip(rows, xyz):
            f.write("%d %d %s %.4f %.4f %.4f\n"
                    % (START, len(r), " ".join("%.6f" % v for v in r), x, y, z))


if __name__ == "__main__":
    main()
