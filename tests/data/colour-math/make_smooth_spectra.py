#!/usr/bin/python3
"""Writes smooth_spectra.ti3: smooth reflectance spectra at 380-730 nm, 10 nm,
then runs ArgyllCMS spec2cie (D50, CIE 1931 2 deg) into smooth_spectra_d50.ti3.

Run once from this folder: /usr/bin/python3 make_smooth_spectra.py
Both files are committed; the tests read them and never run this script.
"""
import math
import random
import subprocess

random.seed(25)
WAVELENGTHS = list(range(380, 731, 10))


def smooth_spectrum():
    # A base level plus two or three Gaussian bumps, kept inside 0.02..0.98.
    base = random.uniform(0.03, 0.5)
    bumps = [(random.uniform(380, 730), random.uniform(25, 90), random.uniform(-0.4, 0.6))
             for _ in range(random.randint(2, 3))]
    values = []
    for wl in WAVELENGTHS:
        v = base + sum(h * math.exp(-((wl - c) / w) ** 2) for c, w, h in bumps)
        values.append(min(0.98, max(0.02, v)))
    return values


def main():
    spectra = [[1.0] * len(WAVELENGTHS), [0.5] * len(WAVELENGTHS)]
    spectra += [smooth_spectrum() for _ in range(40)]
    fields = ['SAMPLE_ID'] + ['SPEC_%d' % wl for wl in WAVELENGTHS]
    lines = ['CTI3', '', 'DESCRIPTOR "Smooth reflectance spectra"', 'ORIGINATOR "make_smooth_spectra.py"',
             'DEVICE_CLASS "OUTPUT"', 'COLOR_REP "CMYK_XYZ"', '',
             'SPECTRAL_BANDS "%d"' % len(WAVELENGTHS), 'SPECTRAL_START_NM "380.000000"',
             'SPECTRAL_END_NM "730.000000"', 'SPECTRAL_NORM "100.000000"', '',
             'NUMBER_OF_FIELDS %d' % (len(fields) + 7), 'BEGIN_DATA_FORMAT',
             'SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z ' + ' '.join(fields[1:]),
             'END_DATA_FORMAT', '', 'NUMBER_OF_SETS %d' % len(spectra), 'BEGIN_DATA']
    for i, s in enumerate(spectra):
        lines.append('%d 0 0 0 0 0 0 0 ' % (i + 1) + ' '.join('%.6f' % (100.0 * v) for v in s))
    lines.append('END_DATA')
    with open('smooth_spectra.ti3', 'w') as f:
        f.write('\n'.join(lines) + '\n')
    subprocess.run(['spec2cie', '-i', 'D50', '-o', '1931_2', 'smooth_spectra.ti3', 'smooth_spectra_d50.ti3'],
                   check=True)


if __name__ == '__main__':
    main()
