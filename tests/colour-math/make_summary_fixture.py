#!/usr/bin/python3
"""Writes summary_fixture.inc: a small hand-built patch set (paper, four
solids, three overprints, six grey-balance rows, ramps, RGB primaries, a
black-step set and a red-overprint list) with the results, patch indices and
check flags the patch-set statistics must give for it, worked out here
independently of the library's code.

Run once: /usr/bin/python3 tests/colour-math/make_summary_fixture.py
"""
import math
import os

# Patch: ink percentages (C, M, Y, K), reference Lab, measured offset
# (dL, da, db), device RGB.
GREY = (128, 128, 128)
PATCHES = [
    ((0, 0, 0, 0), (95, 0, -2), (0.5, 0, 0), GREY),            # 0 paper
    ((100, 0, 0, 0), (55, -37, -50), (0, 1, 0.5), GREY),        # 1 cyan solid
    ((0, 100, 0, 0), (48, 74, -3), (0.3, -0.8, 1.2), GREY),     # 2 magenta solid
    ((0, 0, 100, 0), (89, -5, 93), (-0.4, 0.6, -1.5), GREY),    # 3 yellow solid
    ((0, 0, 0, 100), (16, 0.5, 0.5), (1.0, 0.2, -0.3), GREY),    # 4 black solid
    ((0, 100, 100, 0), (47, 68, 48), (0.5, -1.5, 1.0), (255, 0, 0)),   # 5 red
    ((100, 0, 100, 0), (50, -65, 27), (-0.2, 0.7, 0.9), (0, 255, 0)),  # 6 green
    ((100, 100, 0, 0), (24, 22, -46), (0.6, 0.4, -0.8), (0, 0, 255)),  # 7 blue
    ((3, 2, 2, 0), (93, 0, -1), (0.2, 0.3, -0.4), GREY),        # 8..13 grey balance
    ((10, 7, 7, 0), (86, 0, 0), (-0.3, 0.5, 0.2), GREY),
    ((25, 19, 19, 0), (74, 1, 0), (0.6, -0.2, 0.9), GREY),
    ((50, 40, 40, 0), (56, 0, 1), (-1.1, 0.8, 0.3), GREY),
    ((75, 66, 66, 0), (38, 0, 0), (0.4, -0.6, -0.5), GREY),
    ((100, 100, 100, 0), (22, 1, 1), (0.9, 0.1, 0.4), GREY),
    ((25, 0, 0, 0), (83, -12, -16), (0.5, 0, 0), GREY),          # 14..16 cyan ramp
    ((50, 0, 0, 0), (71, -23, -31), (1.2, 0.3, 0.3), GREY),
    ((75, 0, 0, 0), (62, -31, -42), (-0.6, 0, 0), GREY),
    ((0, 50, 0, 0), (68, 38, -4), (0.8, 0, 0), GREY),            # 17 magenta 50
    ((0, 0, 50, 0), (93, -3, 48), (-0.5, 0, 0.5), GREY),         # 18 yellow 50
    ((0, 0, 0, 3), (93, 0, -1.5), (0.5, 0.1, 0), GREY),          # 19..24 black steps
    ((0, 0, 0, 10), (88, 0, -1), (-0.3, 0, 0.1), GREY),
    ((0, 0, 0, 25), (76, 0, -0.5), (0.8, 0, 0), GREY),
    ((0, 0, 0, 50), (58, 0, 0), (1.5, 0.1, 0.1), GREY),
    ((0, 0, 0, 75), (40, 0, 0), (-1.0, 0, 0), GREY),
    ((0, 0, 0, 90), (27, 0, 0), (0.4, 0, 0.2), GREY),
    ((0, 50, 50, 0), (70, 35, 25), (0.3, -0.4, 0.6), GREY),      # 25..29 red list
    ((0, 25, 25, 0), (82, 18, 13), (-0.2, 0.5, 0.1), GREY),
    ((0, 75, 75, 0), (58, 52, 37), (0.7, 0.9, -0.3), GREY),
    ((0, 100, 50, 0), (52, 66, 25), (0.1, -0.2, 1.3), GREY),
    ((0, 50, 100, 0), (65, 40, 60), (-0.4, 0.3, 0.2), GREY),
    ((10, 6, 6, 0), (87, 1, -1), (2.5, 0.7, -0.4), GREY),        # 30, 31 more grey balance
    ((20, 12, 12, 0), (80, 0, -1), (-0.5, 1.6, 1.1), GREY),
]

# Tolerances: generous, except the cyan solid (dE 1.118) and the grey
# balance's mean dF, which fail.
TOL = [10.0] * 36
TOL[0] = 1.0
TOL[27] = 0.1

WHITE = (96.422, 100.0, 82.521)
PI = 3.141592502593994


def lab_to_xyz(L, a, b):
    if L > 8:
        fy = (L + 16) / 116
        y = fy ** 3
    else:
        y = L / 903.2963058
        fy = 7.787036979 * y + 0.13793103448275862

    def inv(f):
        return f ** 3 if f > 0.20689655172413793 else (f - 0.13793103448275862) / 7.787036979
    return (inv(a / 500 + fy) * WHITE[0], y * WHITE[1], inv(fy - b / 200) * WHITE[2])


def xyz_to_lab(X, Y, Z):
    x, y, z = X / WHITE[0], Y / WHITE[1], Z / WHITE[2]

    def f(t):
        return t ** (1 / 3) if t > 0.008856451586 else 7.787036979 * t + 0.13793103448275862
    if y > 0.008856451586:
        fy = y ** (1 / 3)
        L = 116 * fy - 16
    else:
        L = 903.2963058 * y
        fy = 7.787036979 * y + 0.13793103448275862
    return (L, 500 * (f(x) - fy), 200 * (fy - f(z)))


def round_to(x, n):
    p = 10 ** n
    return math.floor(x * p + 0.5) / p


def dE76(m, r):
    return math.sqrt(sum((r[k] - m[k]) ** 2 for k in range(3)))


def chroma(c):
    return math.hypot(c[1], c[2])


def dH(m, r):
    dL = r[0] - m[0]
    dC = chroma(r) - chroma(m)
    return math.sqrt(abs(dE76(m, r) ** 2 - dL * dL - dC * dC))


def dF(m, r):
    return math.hypot(r[1] - m[1], r[2] - m[2])


def weight(L):
    return 1 - max(0.0, (L - 50) / 50 * 0.75)


n = len(PATCHES)
device = [tuple(p * 2.55 for p in P[0]) for P in PATCHES]
pct = [P[0] for P in PATCHES]
ref_xyz = [lab_to_xyz(*P[1]) for P in PATCHES]
meas_xyz = [lab_to_xyz(*(P[1][k] + P[2][k] for k in range(3))) for P in PATCHES]
ref_lab = [xyz_to_lab(*x) for x in ref_xyz]
meas_lab = [xyz_to_lab(*x) for x in meas_xyz]
de = [dE76(meas_lab[i], ref_lab[i]) for i in range(n)]
dh = [dH(meas_lab[i], ref_lab[i]) for i in range(n)]

# Tone values: paper and solids by percentages; X cyan, Y magenta, Z yellow, Y black.
paper = pct.index((0, 0, 0, 0))
solid = [pct.index(tuple(100 if k == ink else 0 for k in range(4))) for ink in range(4)]
channel = [0, 1, 2, 1]


def tv(arr, i, ink):
    vp, vs = arr[paper][channel[ink]], arr[solid[ink]][channel[ink]]
    return 0.0 if vp == vs else (vp - arr[i][channel[ink]]) / (vp - vs) * 100


dt = []
for i in range(n):
    inks = [k for k in range(4) if device[i][k] != 0]
    if len(inks) != 1 or pct[i][inks[0]] == 100:
        dt.append(0.0)
    else:
        dt.append(tv(ref_xyz, i, inks[0]) - tv(meas_xyz, i, inks[0]))

R = [-1.0] * 36
I = [-1] * 80
P = [False] * 28


def std(v, t):
    return v > 0 and round_to(v, 2) <= t


# RGB primaries (patches 5, 6, 7).
for k, i in enumerate((5, 6, 7)):
    R[23 + k], I[71 + k] = de[i], i
    P[15 + k] = std(de[i], TOL[23 + k])

# Solids.
R[6] = max(de)
I[5] = de.index(R[6])
for ink in range(4):
    i = solid[ink]
    R[ink], I[ink] = de[i], i
    P[6 + ink] = std(de[i], TOL[ink])
    R[8 + ink], I[7 + ink] = dh[i], i
I[6] = max(solid, key=lambda i: de[i])
I[12] = max(solid, key=lambda i: dh[i])
R[12] = dh[I[12]]
R[4], I[4] = de[paper], paper
P[4] = std(R[4], TOL[4])
I[13] = max((5, 6, 7), key=lambda i: dh[i])
R[13] = dh[I[13]]
P[1] = std(R[6], TOL[6])
P[10] = std(R[12], TOL[12])
P[11] = std(R[13], TOL[13])
R[5] = sum(de) / n
P[0] = std(R[5], TOL[5])
R[7] = sum(de[i] for i in solid) / 4
P[5] = std(R[7], TOL[7])
k = int(round_to(0.95 * n, 0))
R[20] = sorted(de)[k - 1]
I[19] = de.index(R[20])
P[3] = std(R[20], TOL[20])
red = [i for i in range(n) if pct[i][0] == 0 and pct[i][1] != 0 and pct[i][2] != 0 and pct[i][3] == 0]
I[20] = len(red)
for j, i in enumerate(red):
    I[21 + j] = i
R[14] = sum(dh[i] for i in red) / len(red)
I[11] = max(red, key=lambda i: dh[i])
P[12] = std(R[14], TOL[14])
assert len(red) == 6
R[22] = sum(dF(meas_lab[i], ref_lab[i]) for i in red) / 6
P[14] = std(R[22], TOL[22])

# Ramps.
R[19] = 0.0
for ink in range(4):
    R[15 + ink] = 0.0
    for i in range(n):
        if pct[i][ink] != 0 and all(pct[i][o] == 0 for o in range(4) if o != ink):
            if abs(dt[i]) > abs(R[15 + ink]):
                R[15 + ink], I[14 + ink] = dt[i], i
            if abs(dt[i]) > abs(R[19]):
                R[19], I[18] = dt[i], i
P[13] = round_to(abs(R[19]), 2) <= TOL[19]

# Grey balance.
G12 = [(3, 2, 2, 0), (10, 7, 7, 0), (25, 19, 19, 0), (50, 40, 40, 0), (75, 66, 66, 0), (100, 100, 100, 0),
       (10, 6, 6, 0), (20, 12, 12, 0), (40, 27, 27, 0), (60, 45, 45, 0), (80, 65, 65, 0), (100, 85, 85, 0)]
K11 = [(0, 0, 0, k) for k in (3, 10, 25, 50, 75, 90, 100, 20, 40, 60, 80)]
grey = [i for i in range(n) if pct[i] in G12]
df = {i: dF(meas_lab[i], ref_lab[i]) for i in grey}
I[74] = max(grey, key=lambda i: df[i])
R[26] = df[I[74]]
R[27] = sum(df.values()) / len(grey)
P[18], P[19] = TOL[26] >= R[26], TOL[27] >= R[27]
six = grey[:6]
ch = {i: de[i] * weight(pct[i][0]) for i in six}
dl = {i: abs(meas_lab[i][0] - ref_lab[i][0]) * weight(pct[i][0]) for i in six}
I[75] = max(six, key=lambda i: ch[i])
R[28], R[29] = ch[I[75]], sum(ch.values()) / 6
I[76] = max(six, key=lambda i: dl[i])
R[30], R[31] = dl[I[76]], sum(dl.values()) / 6
P[20], P[21], P[22], P[23] = TOL[28] >= R[28], TOL[29] >= R[29], TOL[30] >= R[30], TOL[31] >= R[31]
black = [i for i in range(n) if pct[i] in K11][:6]
bl = {i: abs(meas_lab[i][0] - ref_lab[i][0]) * weight(pct[i][3]) for i in black}
I[77] = max(black, key=lambda i: bl[i])
R[32], R[33] = bl[I[77]], sum(bl.values()) / 6
P[24], P[25] = TOL[32] >= R[32], TOL[33] >= R[33]
solid_class = [0, 1, 2, 3, 4, 5, 6, 7]  # patches 0..7 have a solid class
I[78] = max(solid_class, key=lambda i: de[i])
R[34] = de[I[78]]
P[26] = TOL[34] >= R[34]

# Verdict: checks 0..17 by their results; here only the cyan solid fails.
check_result = [5, 6, 21, 20, 4, 7, 0, 1, 2, 3, 12, 13, 14, 19, 22, 23, 24, 25]
all_passed = all(R[check_result[q]] == -1 or P[q] for q in range(18))


def num(v):
    return repr(float(v))


out = []
out.append('// Generated by make_summary_fixture.py; do not edit.')
out.append('// Patch set: ink percentages, reference XYZ, measured XYZ, device RGB.')
out.append('struct FixturePatch {\n    int c, m, y, k;\n    double refXYZ[3], measXYZ[3];\n    int rgb[3];\n};')
out.append('const FixturePatch kFixturePatches[] = {')
for i in range(n):
    p = pct[i]
    out.append('    {%d, %d, %d, %d, {%s, %s, %s}, {%s, %s, %s}, {%d, %d, %d}},' % (
        p + tuple(num(v) for v in ref_xyz[i]) + tuple(num(v) for v in meas_xyz[i]) + PATCHES[i][3]))
out.append('};')
out.append('const double kFixtureTolerances[36] = {%s};' % ', '.join(num(v) for v in TOL))
out.append('const double kFixtureDeltaE[] = {%s};' % ', '.join(num(v) for v in de))
out.append('const double kFixtureDeltaH[] = {%s};' % ', '.join(num(v) for v in dh))
out.append('const double kFixtureDeltaT[] = {%s};' % ', '.join(num(v) for v in dt))
out.append('const double kFixtureResults[36] = {%s};' % ', '.join(num(v) for v in R))
out.append('const int kFixturePatchSlots[80] = {%s};' % ', '.join(str(v) for v in I))
out.append('const bool kFixturePassed[28] = {%s};' % ', '.join('true' if v else 'false' for v in P))
out.append('const bool kFixtureAllPassed = %s;' % ('true' if all_passed else 'false'))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'summary_fixture.inc'), 'w') as f:
    f.write('\n'.join(out) + '\n')
