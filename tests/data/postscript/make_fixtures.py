#!/usr/bin/env python3
"""Writes the fixture profiles of the PostScript colour-space tests.

Every profile models the same simple device: RGB values are gamma 2.2
encoded sRGB primaries (D50-adapted); CMYK values become RGB as
(1 - c)(1 - k), (1 - m)(1 - k), (1 - y)(1 - k). The profiles differ in how
the device-to-PCS table is stored: lut8, lut16 and 'mAB ' tags of each
shape the colour-space writers handle, with an XYZ or a Lab PCS.

Run with any python3 (no third-party modules); writes the .icc files next
to this script."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
D50 = (0.9642, 1.0, 0.8249)
SRGB_D50 = ((0.4360747, 0.3850649, 0.1430804),
            (0.2225045, 0.7168786, 0.0606169),
            (0.0139322, 0.0971045, 0.7141733))
GAMMA = 2.2


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def lin_to_xyz(r, g, b):
    return tuple(m[0] * r + m[1] * g + m[2] * b for m in SRGB_D50)


def rgb_to_xyz(r, g, b):
    return lin_to_xyz(r ** GAMMA, g ** GAMMA, b ** GAMMA)


def cmyk_to_xyz(c, m, y, k):
    return rgb_to_xyz((1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k))


def lab_f(t):
    return t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29


def xyz_to_lab(xyz):
    fx, fy, fz = (lab_f(v / w) for v, w in zip(xyz, D50))
    return (116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz))


def u16(v):
    return int(clamp(math.floor(v + 0.5), 0, 65535))


def lab16_v2(lab):
    L, a, b = lab
    return (u16(clamp(L, 0, 100) * 652.8), u16((clamp(a, -128, 127) + 128) * 256),
            u16((clamp(b, -128, 127) + 128) * 256))


def lab16_v4(lab):
    L, a, b = lab
    return (u16(clamp(L, 0, 100) * 655.35), u16((clamp(a, -128, 127) + 128) * 257),
            u16((clamp(b, -128, 127) + 128) * 257))


def xyz16(xyz):
    return tuple(u16(clamp(v, 0, 1.99997) * 32768) for v in xyz)


def s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def grid_nodes(points, inputs):
    """Node coordinates (0..1) with the first input slowest."""
    nodes = [()]
    for _ in range(inputs):
        nodes = [n + (k / (points - 1),) for n in nodes for k in range(points)]
    return nodes


# --- Tag types -------------------------------------------------------------

def xyz_tag(x, y, z):
    return b"XYZ \0\0\0\0" + s15(x) + s15(y) + s15(z)


def desc_tag(s):
    a = s.encode("ascii") + b"\0"
    return b"desc\0\0\0\0" + struct.pack(">I", len(a)) + a + b"\0" * (8 + 3 + 67)


def text_tag(s):
    return b"text\0\0\0\0" + s.encode("ascii") + b"\0"


def curv(entries):
    return pad4(b"curv\0\0\0\0" + struct.pack(">I", len(entries)) +
                b"".join(struct.pack(">H", e) for e in entries))


def para0(g):
    return b"para\0\0\0\0" + struct.pack(">HH", 0, 0) + s15(g)


def identity_matrix_bytes():
    return b"".join(s15(v) for v in (1, 0, 0, 0, 1, 0, 0, 0, 1))


def lut16_tag(inputs, points, in_tables, grid_fn, out_tables):
    n_in, n_out = len(in_tables[0]), len(out_tables[0])
    body = b"mft2\0\0\0\0" + struct.pack(">BBBB", inputs, 3, points, 0)
    body += identity_matrix_bytes() + struct.pack(">HH", n_in, n_out)
    for t in in_tables:
        body += b"".join(struct.pack(">H", v) for v in t)
    for node in grid_nodes(points, inputs):
        body += b"".join(struct.pack(">H", v) for v in grid_fn(node))
    for t in out_tables:
        body += b"".join(struct.pack(">H", v) for v in t)
    return body


def lut8_tag(inputs, points, in_tables, grid_fn, out_tables):
    body = b"mft1\0\0\0\0" + struct.pack(">BBBB", inputs, 3, points, 0)
    body += identity_matrix_bytes()
    for t in in_tables:
        body += bytes(t)
    for node in grid_nodes(points, inputs):
        body += bytes(grid_fn(node))
    for t in out_tables:
        body += bytes(t)
    return body


def clut(inputs, points, precision, grid_fn):
    head = bytes([points] * inputs + [0] * (16 - inputs)) + bytes([precision, 0, 0, 0])
    fmt = ">B" if precision == 1 else ">H"
    data = b"".join(struct.pack(fmt, v) for node in grid_nodes(points, inputs)
                    for v in grid_fn(node))
    return pad4(head + data)


def mab_tag(inputs, a=None, grid=None, m=None, matrix=None, b=None):
    """Elements are lists of curve byte strings (a, m, b), a clut byte string
    (grid) and 12 floats (matrix)."""
    body = bytearray(b"mAB \0\0\0\0" + struct.pack(">BBH", inputs, 3, 0) + b"\0" * 20)
    offsets = [0] * 5  # B, matrix, M, CLUT, A

    def place(index, data):
        offsets[index] = len(body)
        body.extend(pad4(data))

    if b is not None:
        place(0, b"".join(b))
    if matrix is not None:
        place(1, b"".join(s15(v) for v in matrix))
    if m is not None:
        place(2, b"".join(m))
    if grid is not None:
        place(3, grid)
    if a is not None:
        place(4, b"".join(a))
    body[12:32] = struct.pack(">5I", *offsets)
    return bytes(body)


# --- Profiles ----------------------------------------------------------------

def profile(path, device_class, space, pcs, version, tags):
    tags = [(b"desc", desc_tag(os.path.basename(path))),
            (b"cprt", text_tag("No copyright, use freely")),
            (b"wtpt", xyz_tag(0.9505, 1.0, 1.0891))] + tags
    offset = 128 + 4 + 12 * len(tags)
    directory, data = b"", b""
    for sig, body in tags:
        data = pad4(data)
        directory += sig + struct.pack(">II", offset + len(data), len(body))
        data += body
    data = pad4(data)
    size = offset + len(data)
    header = (struct.pack(">I", size) + b"\0\0\0\0" + struct.pack(">I", version) +
              device_class + space + pcs + struct.pack(">6H", 2024, 1, 1, 0, 0, 0) +
              b"acsp" + b"\0" * 24 + struct.pack(">I", 0) +
              s15(D50[0]) + s15(D50[1]) + s15(D50[2]) + b"\0" * 48)
    assert len(header) == 128
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(header + struct.pack(">I", len(tags)) + directory + data)


V2, V4 = 0x02100000, 0x04200000
ramp16 = [u16(k * 65535 / 255) for k in range(256)]
gamma16 = [u16((k / 255) ** GAMMA * 65535) for k in range(256)]
ramp8 = list(range(256))
identity2 = [0, 65535]


def to8(values):
    return [clamp((v + 128) >> 8, 0, 255) if i else clamp(v >> 8, 0, 255)
            for i, v in enumerate(values)]


def lab8(lab):
    L, a, b = lab
    return (int(clamp(math.floor(clamp(L, 0, 100) * 2.55 + 0.5), 0, 255)),
            int(clamp(math.floor(a + 128.5), 0, 255)), int(clamp(math.floor(b + 128.5), 0, 255)))


def main():
    # lut16, Lab PCS: gamma input tables, grid of Lab (version 2 encoding).
    lut = lut16_tag(3, 17, [gamma16] * 3,
                    lambda n: lab16_v2(xyz_to_lab(lin_to_xyz(*n))), [identity2] * 3)
    profile("rgb_lut16_lab.icc", b"scnr", b"RGB ", b"Lab ", V2,
            [(b"A2B0", lut), (b"A2B1", lut)])

    # lut16, XYZ PCS, only A2B0 (intent 3 falls back to table 0).
    lut = lut16_tag(3, 17, [gamma16] * 3, lambda n: xyz16(lin_to_xyz(*n)), [ramp16] * 3)
    profile("rgb_lut16_xyz.icc", b"scnr", b"RGB ", b"XYZ ", V2, [(b"A2B0", lut)])

    # lut8, Lab PCS, identity input and output tables.
    lut = lut8_tag(3, 17, [ramp8] * 3, lambda n: lab8(xyz_to_lab(rgb_to_xyz(*n))), [ramp8] * 3)
    profile("rgb_lut8_lab.icc", b"scnr", b"RGB ", b"Lab ", V2,
            [(b"A2B0", lut), (b"A2B1", lut)])

    # lut8 CMYK, Lab PCS; the black input table is a curve.
    kcurve = [int(math.floor(255 * (k / 255) ** 1.2 + 0.5)) for k in range(256)]
    lut = lut8_tag(4, 9, [ramp8, ramp8, ramp8, kcurve],
                   lambda n: lab8(xyz_to_lab(cmyk_to_xyz(*n))), [ramp8] * 3)
    profile("cmyk_lut8_lab.icc", b"prtr", b"CMYK", b"Lab ", V2,
            [(b"A2B0", lut), (b"A2B1", lut)])

    # lut16 CMYK with a grid of 6 points: a different input table per
    # channel and output tables that differ per channel; Lab PCS, and the
    # same with an XYZ PCS.
    in4 = [[u16((k / 255) ** g * 65535) for k in range(256)] for g in (1.25, 1.0, 0.85, 1.5)]
    s_curve = [0.5 + math.copysign(abs(2 * k / 1023 - 1) ** 0.9, k / 1023 - 0.5) / 2
               for k in range(1024)]
    out_lab = [[u16((k / 1023) ** 1.1 * 65535) for k in range(1024)],
               [u16(v * 65535) for v in s_curve],
               [u16(k * 65535 / 1023) for k in range(1024)]]
    # The paper white gets L* 99.88 (65200): between 65151 and 65280, where
    # the L* byte is 255 without being L* 100.
    def paper_lab(n):
        lab = lab16_v2(xyz_to_lab(cmyk_to_xyz(*n)))
        return (65200,) + lab[1:] if not any(n) else lab
    lut = lut16_tag(4, 6, in4, paper_lab, out_lab)
    profile("cmyk_lut16_lab.icc", b"prtr", b"CMYK", b"Lab ", V2, [(b"A2B0", lut)])
    out_xyz = [[u16((k / 255) ** g * 65535) for k in range(256)] for g in (1.05, 0.95, 1.0)]
    lut = lut16_tag(4, 6, in4, lambda n: xyz16(cmyk_to_xyz(*n)), out_xyz)
    profile("cmyk_lut16_xyz.icc", b"prtr", b"CMYK", b"XYZ ", V2, [(b"A2B0", lut)])

    srgb_half = [v * 32768 / 65535 for row in SRGB_D50 for v in row] + [0, 0, 0]
    ident_curv = [curv([])] * 3
    gamma_para = [para0(GAMMA)] * 3

    # 'mAB ': M curves, matrix and B curves (CIEBasedABC).
    tag = mab_tag(3, m=gamma_para, matrix=srgb_half, b=ident_curv)
    profile("rgb_mab_matrix.icc", b"mntr", b"RGB ", b"XYZ ", V4, [(b"A2B0", tag)])

    # 'mAB ': A curves, 16-bit grid of 17 points, B curves, XYZ PCS.
    tag = mab_tag(3, a=gamma_para, b=ident_curv,
                  grid=clut(3, 17, 2, lambda n: xyz16(lin_to_xyz(*n))))
    profile("rgb_mab_clut_xyz.icc", b"scnr", b"RGB ", b"XYZ ", V4, [(b"A2B0", tag)])

    # The same with an 8-bit grid.
    tag = mab_tag(3, a=gamma_para, b=ident_curv,
                  grid=clut(3, 17, 1, lambda n: [v >> 8 for v in xyz16(lin_to_xyz(*n))]))
    profile("rgb_mab_clut_xyz8.icc", b"scnr", b"RGB ", b"XYZ ", V4, [(b"A2B0", tag)])

    # 'mAB ' CMYK: A curves, 8-bit grid, B curves, Lab PCS.
    tag = mab_tag(4, a=[curv([])] * 4, b=ident_curv,
                  grid=clut(4, 9, 1, lambda n: to8(lab16_v4(xyz_to_lab(cmyk_to_xyz(*n))))))
    profile("cmyk_mab_clut_lab8.icc", b"prtr", b"CMYK", b"Lab ", V4,
            [(b"A2B0", tag), (b"A2B1", tag)])

    # 'mAB ' CMYK: A curves, 16-bit grid, B curves, XYZ PCS.
    tag = mab_tag(4, a=[curv([])] * 4, b=ident_curv,
                  grid=clut(4, 9, 2, lambda n: xyz16(cmyk_to_xyz(*n))))
    profile("cmyk_mab_clut_xyz.icc", b"prtr", b"CMYK", b"XYZ ", V4, [(b"A2B0", tag)])

    # 'mAB ' with all five elements, Lab PCS, identity matrix; M and B curves
    # are identities stored as tables.
    identity = [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]
    lab_grid = clut(3, 17, 2, lambda n: lab16_v4(xyz_to_lab(lin_to_xyz(*n))))
    tag = mab_tag(3, a=gamma_para, m=[curv(identity2)] * 3, matrix=identity,
                  b=[curv(identity2)] * 3, grid=lab_grid)
    profile("rgb_mab_full_lab.icc", b"scnr", b"RGB ", b"Lab ", V4,
            [(b"A2B0", tag), (b"A2B1", tag)])

    # The same with an M curve that the B curve undoes: the writer folds
    # them into one 8-bit DecodeABC table.
    mcurve = [u16((k / 255) ** 1.25 * 65535) for k in range(256)]
    bcurve = [u16((k / 255) ** 0.8 * 65535) for k in range(256)]
    tag = mab_tag(3, a=gamma_para, m=[curv(mcurve)] * 3, matrix=identity,
                  b=[curv(bcurve)] * 3, grid=lab_grid)
    profile("rgb_mab_full_lab_curves.icc", b"scnr", b"RGB ", b"Lab ", V4, [(b"A2B0", tag)])

    # All five elements, Lab PCS, a matrix that is not the identity.
    scale = [0.98, 0, 0, 0, 1, 0, 0, 0, 1, 0.01, 0, 0]
    tag = mab_tag(3, a=gamma_para, m=ident_curv, matrix=scale, b=ident_curv,
                  grid=clut(3, 17, 2, lambda n: lab16_v4(xyz_to_lab(lin_to_xyz(*n)))))
    profile("rgb_mab_full_lab_matrix.icc", b"scnr", b"RGB ", b"Lab ", V4, [(b"A2B0", tag)])

    # All five elements, XYZ PCS: the grid passes linear RGB to the matrix.
    tag = mab_tag(3, a=gamma_para, m=ident_curv, matrix=srgb_half, b=ident_curv,
                  grid=clut(3, 9, 2, lambda n: [u16(v * 65535) for v in n]))
    profile("rgb_mab_full_xyz.icc", b"scnr", b"RGB ", b"XYZ ", V4, [(b"A2B0", tag)])

    # B curves alone: a shape the writers refuse.
    tag = mab_tag(3, b=ident_curv)
    profile("rgb_mab_bonly.icc", b"scnr", b"RGB ", b"XYZ ", V4, [(b"A2B0", tag)])


main()
