#!/usr/bin/python3
"""Writes the synthetic N-colour charts and the golden ink-table dump.

Run once from the repository root (the outputs are committed):
    /usr/bin/python3 tests/norvane/ncolor/make_fixtures.py

Charts: a Yule-Nielsen-modified Neugebauer printer (n = 2) with paper, the
process inks C, M, Y, K and the extra inks red, green, blue; every
overprint's XYZ is the paper's XYZ times the product of the inks' factors.
Each chart holds the paper, a ramp 100..10 of every ink, the three
two-process-ink mixes along a + b = 1, each extra ink over its two process
inks (and the reverse) and every solid overprint; 11 steps per ramp.
Also: a chart with spectra only, one with only "SP_" columns, and the dump
"NinkTables.txt" that ink code 0 with 17 grid points and 5 smoothing passes
must give, computed here independently.
"""
import itertools
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, 'data')

PAPER = np.array([0.90, 0.93, 0.76])
# Per-ink XYZ factors: C, M, Y, K, red, green, blue.
FACTORS = np.array([
    [0.22, 0.38, 0.80],
    [0.55, 0.25, 0.45],
    [0.85, 0.88, 0.10],
    [0.04, 0.04, 0.04],
    [0.60, 0.30, 0.08],
    [0.20, 0.45, 0.15],
    [0.18, 0.12, 0.55],
])
N_YN = 2.0
D50 = np.array([0.9642, 1.0, 0.8249])
STEPS = 11
INK_COLUMNS = ['CMYK_C', 'CMYK_M', 'CMYK_Y', 'CMYK_K', 'RGB_R', 'RGB_G', 'RGB_B']


def present_inks(code):
    return [0, 1, 2, 3] + [4 + b for b in range(3) if code & (1 << b)]


def primary(mask):
    xyz = PAPER.copy()
    for k in range(7):
        if mask & (1 << k):
            xyz = xyz * FACTORS[k]
    return xyz


def predict(amounts):
    """Yule-Nielsen Neugebauer XYZ of ink amounts 0..1 (7 values)."""
    inks = [k for k in range(7) if amounts[k] > 0]
    total = np.zeros(3)
    for bits in itertools.product([0, 1], repeat=len(inks)):
        w = 1.0
        mask = 0
        for on, k in zip(bits, inks):
            w *= amounts[k] if on else 1.0 - amounts[k]
            if on:
                mask |= 1 << k
        total += w * primary(mask) ** (1.0 / N_YN)
    return total ** N_YN


def lab(xyz):
    def f(u):
        return np.where(u > 216.0 / 24389.0, np.cbrt(u), (24389.0 / 27.0 * u + 16.0) / 116.0)
    fx, fy, fz = f(xyz / D50)
    return np.array([116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)])


def patches(code):
    inks = present_inks(code)
    levels = [100 - 10 * s for s in range(STEPS - 1)]  # 100 .. 10
    out = []

    def add(d):
        v = [0.0] * 7
        for k, a in d.items():
            v[k] = float(a)
        out.append(v)

    add({})
    for k in inks:
        for lv in levels:
            add({k: lv})
    for a, b in ((0, 1), (1, 2), (2, 0)):
        for s in range(1, STEPS - 1):
            add({a: 10 * s, b: 100 - 10 * s})
    for e, (p, q) in ((4, (1, 2)), (5, (2, 0)), (6, (0, 1))):
        if e not in inks:
            continue
        for proc in (p, q):
            for lv in levels:
                add({proc: 100, e: lv})
            for lv in levels[1:]:
                add({e: 100, proc: lv})
    for bits in itertools.product([0, 100], repeat=len(inks)):
        add(dict(zip(inks, bits)))
    return out


def write_chart(path, code, rows, columns, values):
    with open(path, 'w') as f:
        f.write('CGATS.17\n')
        f.write('ORIGINATOR\t"make_fixtures.py"\n')
        f.write('DESCRIPTOR\t"Synthetic N-colour chart"\n')
        f.write('TARGET_ID\t"%d.%d"\n' % (code, STEPS))
        f.write('NUMBER_OF_FIELDS\t%d\n' % (len(columns) + 1))
        f.write('BEGIN_DATA_FORMAT\nSAMPLE_ID\t%s\nEND_DATA_FORMAT\n' % '\t'.join(columns))
        f.write('NUMBER_OF_SETS\t%d\n' % len(rows))
        f.write('BEGIN_DATA\n')
        for i, v in enumerate(values):
            f.write('%d\t%s\n' % (i + 1, '\t'.join('%.6f' % x for x in v)))
        f.write('END_DATA\n')


def chart(code):
    inks = present_inks(code)
    rows = patches(code)
    columns = [INK_COLUMNS[k] for k in inks] + ['XYZ_X', 'XYZ_Y', 'XYZ_Z', 'LAB_L', 'LAB_A', 'LAB_B']
    values = []
    for r in rows:
        xyz = predict([a / 100.0 for a in r])
        values.append([r[k] for k in inks] + list(xyz * 100.0) + list(lab(xyz)))
    write_chart(os.path.join(OUT, 'ncolor_chart_code%d.txt' % code), code, rows, columns, values)


def spectra_chart(prefix, name):
    """Three patches of paper, C 100 and M 100 given only as reflectance spectra."""
    wl = np.arange(380, 740, 10)
    spectra = [np.ones_like(wl, dtype=float),
               np.clip(0.9 - 0.8 * (wl > 580), 0.05, 1.0),
               np.clip(0.9 - 0.8 * ((wl > 480) & (wl < 600)), 0.05, 1.0)]
    inks = [[0, 0, 0, 0], [100, 0, 0, 0], [0, 100, 0, 0]]
    columns = INK_COLUMNS[:4] + [prefix % w for w in wl]
    values = [i + list(s) for i, s in zip(inks, spectra)]
    write_chart(os.path.join(OUT, name), 0, inks, columns, values)


def golden_dump():
    n = 17
    a = np.arange(n) / (n - 1.0)
    tables = []
    for _ in range(3):
        t = np.zeros((n, n, 3))  # [j, i, amount]
        t[:, :, 0] = a[:, None]
        t[:, :, 1] = a[None, :]
        src = t.copy()
        r = 5 // 2
        for j in range(1, n - 1):
            for i in range(1, n - 1):
                j0, j1 = max(j - r, 0), min(j + r, n - 2)
                i0, i1 = max(i - r, 0), min(i + r, n - 2)
                t[j, i] = src[j0:j1 + 1, i0:i1 + 1].reshape(-1, 3).mean(axis=0)
        tables.append(t)
    titles = ['CM_cmb Ink Table Contents\n', '\nMY_myr Ink Table Contents\n',
              '\nYC_ycg Ink Table Contents\n']
    rowcols = ['Rows=M, Cols=C, ', 'Rows=Y, Cols=M, ', 'Rows=C, Cols=Y, ']
    names = [['C', 'M', 'B'], ['M', 'Y', 'R'], ['Y', 'C', 'G']]
    out = ['NGrid\t%d\n' % n, 'ColorantsCode\t0\n', 'nFactor\t%f\t%f\t%f\n' % (0, 0, 0), '\n']
    for k in range(3):
        out.append(titles[k])
        for q in range(3):
            out.append(rowcols[k] + '%s ink levels\n' % names[k][q])
            out.append(''.join('\t%d' % c for c in range(n)) + '\n')
            for i in range(n):
                out.append('%d' % i + ''.join('\t%f' % tables[k][j, i, q] for j in range(n)) + '\n')
    open(os.path.join(OUT, 'NinkTables_code0_17.txt'), 'w').write(''.join(out))


def main():
    os.makedirs(OUT, exist_ok=True)
    for code in (0, 1, 3, 4, 7):
        chart(code)
    spectra_chart('SPECTRAL_%d', 'ncolor_spectra_only.txt')
    spectra_chart('SP_%dNM', 'ncolor_sp_only.txt')
    golden_dump()


if __name__ == '__main__':
    main()
