#!/usr/bin/env python3
"""Writes the small synthetic profiles of the rendering-dictionary and
CIEBasedA tests, and the golden texts that are computed here from the
profiles' bytes alone (no engine code involved):

  crd_lut16_lab.icc   v2 CMYK printer, Lab PCS: lut16 A2B0 (4 -> 3) and
                      lut16 B2A0 (3 -> 4, non-identity input/output tables)
  crd_lut16_lab_i0.golden, crd_lut16_lab_i3.golden
                      its rendering dictionaries for intents 0 and 3
  gray_lab.icc        v2 GRAY display, Lab PCS, 256-entry kTRC, media white
                      Y 0.95
  gray_lab_i0.golden  its CIEBasedA array for intent 0
  mab_cmyk_lab.icc    v4 CMYK printer, Lab PCS: 'mAB ' A2B0 (A, grid, B),
                      'mBA ' B2A0 (B, 8-bit grid, A), B2A1 (all five)
  mba_rgb_xyz.icc     v4 RGB printer, XYZ PCS: 'mBA ' B2A0 (all five),
                      B2A1 (B, matrix, M), B2A2 (B only), B2A3-less
  mba_rgb_xyz_grid.icc v4 RGB printer, XYZ PCS: 'mBA ' B2A0 (B, grid, A)
  mba_lab_curves.icc  v4 RGB printer, Lab PCS: 'mBA ' B2A0 (B only),
                      B2A1 (B, matrix, M)

Run it from anywhere; the files land beside the script."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


# --- profile bytes ------------------------------------------------------------

def s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def xyz_tag(x, y, z):
    return b"XYZ " + b"\0" * 4 + s15(x) + s15(y) + s15(z)


def text_tag(s):
    return b"text" + b"\0" * 4 + s.encode("ascii") + b"\0"


def desc_tag(s):
    a = s.encode("ascii") + b"\0"
    return (b"desc" + b"\0" * 4 + struct.pack(">I", len(a)) + a +
            b"\0" * 8 + b"\0" * 3 + b"\0" * 67)


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def curv(entries):
    return b"curv" + b"\0" * 4 + struct.pack(">I", len(entries)) + \
        b"".join(struct.pack(">H", e) for e in entries)


def para(ftype, params):
    return b"para" + b"\0" * 4 + struct.pack(">HH", ftype, 0) + \
        b"".join(s15(p) for p in params)


def mft2(inputs, outputs, grid, in_tables, clut, out_tables):
    n_in = len(in_tables[0])
    n_out = len(out_tables[0])
    b = b"mft2" + b"\0" * 4 + bytes([inputs, outputs, grid, 0])
    for v in (1, 0, 0, 0, 1, 0, 0, 0, 1):
        b += s15(v)
    b += struct.pack(">HH", n_in, n_out)
    for t in in_tables:
        b += b"".join(struct.pack(">H", v) for v in t)
    b += b"".join(struct.pack(">H", v) for v in clut)
    for t in out_tables:
        b += b"".join(struct.pack(">H", v) for v in t)
    return b


def lutab(sig, inputs, outputs, b_curves=None, matrix=None, m_curves=None,
          clut=None, a_curves=None):
    """An 'mAB ' or 'mBA ' tag; clut = (grid points list, precision, values)."""
    body = b""
    offsets = {}
    pos = 32

    def add(name, data):
        nonlocal body, pos
        offsets[name] = pos
        data = pad4(data)
        body += data
        pos += len(data)

    if b_curves:
        add("B", b"".join(pad4(c) for c in b_curves))
    if matrix:
        add("matrix", b"".join(s15(v) for v in matrix))
    if m_curves:
        add("M", b"".join(pad4(c) for c in m_curves))
    if clut:
        points, precision, values = clut
        head = bytes(points + [0] * (16 - len(points))) + bytes([precision, 0, 0, 0])
        if precision == 1:
            data = bytes(values)
        else:
            data = b"".join(struct.pack(">H", v) for v in values)
        add("clut", head + data)
    if a_curves:
        add("A", b"".join(pad4(c) for c in a_curves))
    head = sig + b"\0" * 4 + bytes([inputs, outputs, 0, 0])
    for name in ("B", "matrix", "M", "clut", "A"):
        head += struct.pack(">I", offsets.get(name, 0))
    return head + body


def profile(version, dev_class, space, pcs, tags):
    offset = 128 + 4 + 12 * len(tags)
    directory = b""
    data = b""
    for sig, body in tags:
        while (offset + len(data)) % 4:
            data += b"\0"
        directory += sig + struct.pack(">II", offset + len(data), len(body))
        data += body
    while len(data) % 4:
        data += b"\0"
    size = offset + len(data)
    header = (struct.pack(">I", size) + b"none" + struct.pack(">I", version) +
              dev_class + space + pcs + struct.pack(">6H", 2026, 1, 1, 0, 0, 0) +
              b"acsp" + b"APPL" + b"\0" * 4 + b"\0" * 4 + b"\0" * 4 + b"\0" * 8 +
              struct.pack(">I", 0) + s15(0.9642) + s15(1.0) + s15(0.8249) +
              b"\0" * 4 + b"\0" * 16 + b"\0" * 28)
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + directory + data


def common_tags(name, white):
    return [(b"desc", desc_tag(name)),
            (b"cprt", text_tag("No copyright, use freely")),
            (b"wtpt", xyz_tag(*white))]


def clamp16(v):
    return max(0, min(65535, int(round(v))))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# --- PostScript text, written from the rules of the writers --------------------

CORE16B = (")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 mul dup 3 index exch get\n"
           "   256 mul exch 1 add 3 index exch get add 4 1 roll\n"
           "   ceiling cvi 2 mul dup 2 index exch get 256 mul 3 1 roll 1 add get add\n"
           "   1 index mul 3 1 roll 1 exch sub mul add")


def ps_bytes(data):
    out = bytearray()
    for c in data:
        if c == 10:
            out += b"\\012"
        elif c == 13:
            out += b"\\015"
        elif c in b"()\\":
            out += b"\\" + bytes([c])
        else:
            out.append(c)
    return bytes(out)


def table16(values):
    return ps_bytes(b"".join(struct.pack(">H", v) for v in values))


def table8(values):
    return ps_bytes(bytes(v >> 8 for v in values))


def crd_lut16_lab(in_tables, clut, out_tables, grid, outputs, intent, white):
    t = b"<<\n  /ColorRenderingType 1\n  /WhitePoint [0.9642 1.0000 0.8249]\n"
    if intent == 3:
        t += b"  /BlackPoint [%6.5f %6.5f %6.5f]\n" % tuple(white)
        t += (b"  /TransformPQR [\n"
              b"    {3 index 3 get 0.3 le {exch 3 get div exch 3 get mul exch pop exch pop}\n"
              b"      {exch 3 get div exch pop exch 3 get mul exch pop} ifelse} bind\n"
              b"    {3 index 4 get 0.3 le {exch 4 get div exch 4 get mul exch pop exch pop}\n"
              b"      {exch 4 get div exch pop exch 4 get mul exch pop} ifelse} bind\n"
              b"    {3 index 5 get 0.3 le {exch 5 get div exch 5 get mul exch pop exch pop}\n"
              b"      {exch 5 get div exch pop exch 5 get mul exch pop} ifelse} bind ]\n"
              b"  /MatrixPQR [ 1 0 0 0 1 0 0 0 1 ]\n")
    else:
        t += (b"  /BlackPoint [0 0 0]\n  /TransformPQR [\n"
              b"    {exch pop exch 3 get mul exch pop exch 3 get div} bind\n"
              b"    {exch pop exch 4 get mul exch pop exch 4 get div} bind\n"
              b"    {exch pop exch 5 get mul exch pop exch 5 get div} bind ]\n"
              b"  /MatrixPQR [ 0.8562 -0.8360  0.0357\n"
              b"               0.3372  1.8327 -0.0469\n"
              b"              -0.1934  0.0033  1.0112 ]\n")
    t += b"  /RangePQR [ -0.25 1.75 -0.25 1.25 -0.25 2.75 ]\n"
    t += (b"  /EncodeLMN [\n"
          b"    {0.9642 div dup 0.008856 gt {1 3 div exp}{7.787 mul 16 116 div add} ifelse} bind\n"
          b"    {dup 0.008856 gt {1 3 div exp}{7.787 mul 16 116 div add} ifelse} bind\n"
          b"    {0.8249 div dup 0.008856 gt {1 3 div exp}{7.787 mul 16 116 div add} ifelse} bind ]\n"
          b"  /RangeLMN [ -2.00 1.25 -2.00 1.25 -2.25 1.50 ]\n"
          b"  /MatrixABC [\n     0  1  0\n     1 -1  1\n     0  0 -1 ]\n")
    n_in = len(in_tables[0])
    n_out = len(out_tables[0])
    starts = [b"    {116 mul 16 sub 100 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n",
              b"    {500 mul 128 add 256 mul 65535 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n",
              b"    {200 mul 128 add 256 mul 65535 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n"]
    ends = [b" 65535 div 100 mul} bind\n", b" 256 div 128 sub} bind\n", b" 256 div 128 sub} bind\n"]
    t += b"  /EncodeABC [\n"
    for c in range(3):
        t += starts[c] + b"     %d mul\n(" % (n_in - 1) + table16(in_tables[c]) + \
            CORE16B.encode() + ends[c]
    t += b"  ]\n  /RangeABC [0.0 100.0 -128.0 127.99609375 -128.0 127.99609375]\n"
    t += b"  /RenderTable [ %d %d %d [\n" % (grid, grid, grid)
    slice_len = outputs * grid * grid
    for i in range(grid):
        t += b"(" + table8(clut[i * slice_len:(i + 1) * slice_len]) + b")\n"
    t += b"]\n%d\n" % outputs
    for c in range(outputs):
        t += b"{%d mul (" % (n_out - 1) + table16(out_tables[c]) + CORE16B.encode() + \
            b" 65535 div} bind\n"
    t += b"]\n>>\n"
    return t


def cie_based_a_tone_lab(samples, black):
    l_table = [int(t * 256 / 257 + 0.5) for t in samples]
    ab = [32768] * 256
    lscale = b" 652.8 div\n"
    clamp = b"   dup 100 gt {pop 100}{dup 0 lt {pop 0} if} ifelse\n"
    core = CORE16B.encode()
    t = b"[/CIEBasedA <<\n /DecodeA {}\n /DecodeLMN [\n"
    t += b"   {255 mul dup\n(" + table16(l_table) + core + lscale + clamp + \
        b"   16 add 116 div exch\n(" + table16(ab) + core + \
        b"\n   256 div 128 sub 500 div add\n   dup 6 29 div ge {dup dup mul mul}\n" \
        b"   {4 29 div sub 108 841 div mul} ifelse 0.9642 mul} bind\n"
    t += b"   {255 mul\n(" + table16(l_table) + core + lscale + clamp + \
        b"   16 add 116 div dup 6 29 div ge {dup dup mul mul}\n" \
        b"   {4 29 div sub 108 841 div mul} ifelse} bind\n"
    t += b"   {255 mul dup\n(" + table16(l_table) + core + lscale + clamp + \
        b"   16 add 116 div exch\n(" + table16(ab) + core + \
        b"\n   256 div 128 sub 200 div sub\n   dup 6 29 div ge {dup dup mul mul}\n" \
        b"   {4 29 div sub 108 841 div mul} ifelse 0.8249 mul} bind\n"
    t += b" ]\n /WhitePoint [0.9642 1.0000 0.8249]\n /BlackPoint [%6.5f %6.5f %6.5f]\n>>]\n" % \
        tuple(black)
    return t


# --- the fixtures ---------------------------------------------------------------

def crd_lut16_lab_fixture():
    white = (0.9505, 1.0, 1.0891)
    # A2B0: CMYK -> Lab16 (version 2), grid 3.
    a2b_clut = []
    g = 3
    for c in range(g):
        for m in range(g):
            for y in range(g):
                for k in range(g):
                    cc, mm, yy, kk = c / 2, m / 2, y / 2, k / 2
                    lum = (1 - 0.35 * cc - 0.45 * mm - 0.1 * yy) * (1 - 0.88 * kk)
                    a2b_clut += [clamp16(65280 * lum),
                                 clamp16(32768 + 256 * (60 * mm - 35 * cc) * (1 - kk)),
                                 clamp16(32768 + 256 * (70 * yy - 50 * cc - 10 * mm) * (1 - kk))]
    ident2 = [0, 65535]
    a2b = mft2(4, 3, g, [ident2] * 4, a2b_clut, [ident2] * 3)
    # B2A0: Lab16 -> CMYK, grid 3, non-identity tables.
    b2a_clut = []
    for li in range(g):
        for ai in range(g):
            for bi in range(g):
                L, a, b = li / 2, ai / 2 - 0.5, bi / 2 - 0.5
                k = max(0.0, 0.6 - L) * 1.2
                b2a_clut += [clamp16(65535 * min(1, max(0, 1 - L - a * 0.5))),
                             clamp16(65535 * min(1, max(0, 1 - L + a * 0.6))),
                             clamp16(65535 * min(1, max(0, 1 - L + b * 0.7))),
                             clamp16(65535 * min(1, k))]
    in_tables = [[0, 20000, 45000, 65535], [0, 30000, 36000, 65535], [0, 28000, 37000, 65535]]
    out_tables = [[0, 30000, 65535], [0, 33000, 65535], [0, 35000, 65535], [0, 25000, 65535]]
    b2a = mft2(3, 4, g, in_tables, b2a_clut, out_tables)
    tags = common_tags("CRD lut16 Lab", white) + [(b"A2B0", a2b), (b"B2A0", b2a)]
    write("crd_lut16_lab.icc", profile(0x02100000, b"prtr", b"CMYK", b"Lab ", tags))
    write("crd_lut16_lab_i0.golden",
          crd_lut16_lab(in_tables, b2a_clut, out_tables, g, 4, 0, white))
    # The white as the engine reads it: s15Fixed16 to single precision.
    white_f = [struct.unpack(">f", struct.pack(">f", round(v * 65536) / 65536))[0]
               for v in white]
    write("crd_lut16_lab_i3.golden",
          crd_lut16_lab(in_tables, b2a_clut, out_tables, g, 4, 3, white_f))


def gray_lab_fixture():
    white = (0.9642 * 0.95, 0.95, 0.8249 * 0.95)
    samples = [clamp16(65535 * (k / 255) ** 2.2) for k in range(256)]
    tags = common_tags("Gray Lab", white) + [(b"kTRC", curv(samples))]
    write("gray_lab.icc", profile(0x02100000, b"mntr", b"GRAY", b"Lab ", tags))
    write("gray_lab_i0.golden", cie_based_a_tone_lab(samples, (0.0, 0.0, 0.0)))


def ramp(n):
    return [clamp16(65535 * k / (n - 1)) for k in range(n)]


def mab_cmyk_lab_fixture():
    white = (0.9642, 1.0, 0.8249)
    g = 3
    # A2B0: A curves, 16-bit grid 3^4 of version 4 Lab, identity B curves.
    grid = []
    for c in range(g):
        for m in range(g):
            for y in range(g):
                for k in range(g):
                    cc, mm, yy, kk = c / 2, m / 2, y / 2, k / 2
                    lum = (1 - 0.3 * cc - 0.4 * mm - 0.1 * yy) * (1 - 0.85 * kk)
                    grid += [clamp16(65535 * lum),
                             clamp16(32896 + 257 * (55 * mm - 30 * cc) * (1 - kk)),
                             clamp16(32896 + 257 * (65 * yy - 45 * cc) * (1 - kk))]
    a2b = lutab(b"mAB ", 4, 3,
                b_curves=[curv([])] * 3,
                clut=([g] * 4, 2, grid),
                a_curves=[para(0, [1.0]), curv([]), curv([]), para(0, [1.8])])
    # B2A0: B curves, 8-bit grid 5^3 to CMYK, A curves.
    g5 = 5
    grid8 = []
    for li in range(g5):
        for ai in range(g5):
            for bi in range(g5):
                L, a, b = li / 4, ai / 4 - 0.5, bi / 4 - 0.5
                grid8 += [int(255 * min(1, max(0, 1 - L - 0.4 * a))),
                          int(255 * min(1, max(0, 1 - L + 0.5 * a))),
                          int(255 * min(1, max(0, 1 - L + 0.6 * b))),
                          int(255 * min(1, max(0, 0.7 - L)))]
    b2a0 = lutab(b"mBA ", 3, 4,
                 b_curves=[curv([]), curv([]), curv([])],
                 clut=([g5] * 3, 1, grid8),
                 a_curves=[curv([]), para(0, [0.9]), curv([]), curv(ramp(17))])
    # B2A1: all five elements, 16-bit grid.
    grid16 = [v * 257 for v in grid8]
    b2a1 = lutab(b"mBA ", 3, 4,
                 b_curves=[curv([]), curv([]), curv([])],
                 matrix=[0.9, 0.05, 0.0, 0.0, 0.95, 0.02, 0.03, 0.0, 0.9, 0.01, 0.0, 0.02],
                 m_curves=[para(0, [1.1]), curv([]), curv([])],
                 clut=([g5] * 3, 2, grid16),
                 a_curves=[curv([]), curv([]), para(0, [1.2]), curv([])])
    tags = common_tags("mAB CMYK Lab", white) + [
        (b"A2B0", a2b), (b"B2A0", b2a0), (b"B2A1", b2a1)]
    write("mab_cmyk_lab.icc", profile(0x04200000, b"prtr", b"CMYK", b"Lab ", tags))


def mba_rgb_xyz_fixture():
    white = (0.9642, 1.0, 0.8249)
    # XYZ (0..1+32767/32768 on 0..1) to a linear RGB-ish, offsets included.
    matrix = [1.2, -0.2, 0.0, -0.3, 1.3, 0.0, 0.0, -0.1, 1.4, 0.02, 0.0, 0.03]
    g = 5
    grid16 = []
    for r in range(g):
        for gg in range(g):
            for b in range(g):
                grid16 += [clamp16(65535 * r / 4), clamp16(65535 * (0.1 + 0.8 * gg / 4)),
                           clamp16(65535 * (b / 4) ** 1.1)]
    b2a0 = lutab(b"mBA ", 3, 3,
                 b_curves=[para(0, [1.0]), curv([]), para(0, [1.0])],
                 matrix=matrix,
                 m_curves=[para(0, [0.5]), para(0, [0.45]), curv(ramp(33))],
                 clut=([g] * 3, 2, grid16),
                 a_curves=[curv([]), para(0, [1.3]), curv([])])
    b2a1 = lutab(b"mBA ", 3, 3,
                 b_curves=[curv([]), curv([]), curv([])],
                 matrix=matrix,
                 m_curves=[para(0, [0.5]), para(0, [0.45]), para(0, [0.5])])
    b2a2 = lutab(b"mBA ", 3, 3,
                 b_curves=[para(0, [0.5]), para(0, [0.45]), para(0, [0.5])])
    tags = common_tags("mBA RGB XYZ", white) + [
        (b"B2A0", b2a0), (b"B2A1", b2a1), (b"B2A2", b2a2)]
    write("mba_rgb_xyz.icc", profile(0x04200000, b"prtr", b"RGB ", b"XYZ ", tags))

    grid8 = [v >> 8 for v in grid16]
    b2a_grid = lutab(b"mBA ", 3, 3,
                     b_curves=[para(0, [0.6]), para(0, [0.5]), para(0, [0.6])],
                     clut=([g] * 3, 1, grid8),
                     a_curves=[curv([]), curv([]), para(0, [1.1])])
    tags = common_tags("mBA RGB XYZ grid", white) + [(b"B2A0", b2a_grid)]
    write("mba_rgb_xyz_grid.icc", profile(0x04200000, b"prtr", b"RGB ", b"XYZ ", tags))


def mba_lab_curves_fixture():
    white = (0.9642, 1.0, 0.8249)
    b2a0 = lutab(b"mBA ", 3, 3, b_curves=[para(0, [1.0]), curv([]), curv([])])
    b2a1 = lutab(b"mBA ", 3, 3,
                 b_curves=[curv([]), curv([]), curv([])],
                 matrix=[1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0],
                 m_curves=[curv([]), curv([]), curv([])])
    tags = common_tags("mBA Lab curves", white) + [(b"B2A0", b2a0), (b"B2A1", b2a1)]
    write("mba_lab_curves.icc", profile(0x04200000, b"prtr", b"RGB ", b"Lab ", tags))


if __name__ == "__main__":
    crd_lut16_lab_fixture()
    gray_lab_fixture()
    mab_cmyk_lab_fixture()
    mba_rgb_xyz_fixture()
    mba_lab_curves_fixture()
