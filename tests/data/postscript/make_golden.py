#!/usr/bin/env python3
"""Writes srgb_csa.golden: the CIEBasedABC colour-space array of
/usr/share/color/icc/ghostscript/srgb.icc (intent 0), built here from the
profile's bytes and the writer's fixed text pieces, independently of the
engine's code.

The array: the three 1024-entry 'curv' tone curves as DecodeLMN lookup
procedures (entries as two bytes, high first, in a PostScript string; line
feed and carriage return as \\012 and \\015; parentheses and backslash
escaped), then MatrixLMN: the colorant matrix normalised to Y = 1 and
adapted from its white to D50 (von Kries in the cone space of the first
adaptation method, single-precision inputs), printed column by column with
%6.5f."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = "/usr/share/color/icc/ghostscript/srgb.icc"

CORE16B = (")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 mul dup 3 index exch get\n"
           "   256 mul exch 1 add 3 index exch get add 4 1 roll\n"
           "   ceiling cvi 2 mul dup 2 index exch get 256 mul 3 1 roll 1 add get add\n"
           "   1 index mul 3 1 roll 1 exch sub mul add")

CONE = (0.8562, 0.3372, -0.1934, -0.8360, 1.8327, 0.0033, 0.0357, -0.0469, 1.0112)
CONE_INV = (0.9873999, -0.176825, 0.1894251, 0.4504351, 0.4649329, 0.08463199,
            -0.01396833, 0.02780657, 0.9861618)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def ps_bytes(data):
    out = []
    for b in data:
        if b == 10:
            out.append(b"\\012")
        elif b == 13:
            out.append(b"\\015")
        elif b in (0x28, 0x29, 0x5C):
            out.append(b"\\" + bytes([b]))
        else:
            out.append(bytes([b]))
    return b"".join(out)


def main():
    d = open(SOURCE, "rb").read()
    tags = {}
    for i in range(struct.unpack(">I", d[128:132])[0]):
        sig, off, size = struct.unpack(">4sII", d[132 + 12 * i:144 + 12 * i])
        tags[sig] = d[off:off + size]

    text = b"[/CIEBasedABC <<\n /DecodeLMN [ "
    for sig in (b"rTRC", b"gTRC", b"bTRC"):
        t = tags[sig]
        assert t[:4] == b"curv"
        n = struct.unpack(">I", t[8:12])[0]
        assert n >= 2
        text += b"{dup dup 0.0 ge exch 1.0 le and {%d mul\n(" % (n - 1)
        text += ps_bytes(t[12:12 + 2 * n])
        text += CORE16B.encode() + b" 65535 div} if} bind\n"
    text += b"]\n"

    # Colorant matrix, columns red, green, blue; normalised to Y = 1.
    m = [0.0] * 9
    for c, sig in enumerate((b"rXYZ", b"gXYZ", b"bXYZ")):
        for row in range(3):
            raw = struct.unpack(">i", tags[sig][8 + 4 * row:12 + 4 * row])[0]
            m[row * 3 + c] = f32(raw / 65536.0)
    sum_y = f32(m[3] + m[4] + m[5])
    m = [f32(v / sum_y) for v in m]
    white = [f32(m[0] + m[1] + m[2]), f32(m[3] + m[4] + m[5]), f32(m[6] + m[7] + m[8])]
    d50 = [f32(0.9642), f32(1.0), f32(0.8249)]
    cone = [f32(v) for v in CONE]
    inv = [f32(v) for v in CONE_INV]
    rs = [f32(sum(cone[3 * i + j] * white[j] for j in range(3))) for i in range(3)]
    rd = [f32(sum(cone[3 * i + j] * d50[j] for j in range(3))) for i in range(3)]
    dm = [cone[3 * i + j] * (rd[i] / rs[i]) for i in range(3) for j in range(3)]
    adapt = [f32(sum(inv[3 * i + k] * dm[3 * k + j] for k in range(3)))
             for i in range(3) for j in range(3)]
    out = [f32(sum(adapt[3 * i + k] * m[3 * k + j] for k in range(3)))
           for i in range(3) for j in range(3)]
    cols = [out[0], out[3], out[6], out[1], out[4], out[7], out[2], out[5], out[8]]
    text += (" /MatrixLMN [ " + " ".join("%6.5f" % v for v in cols) + " ]\n").encode()
    text += b" /WhitePoint [0.9642 1.0000 0.8249]\n>>]"

    target = os.path.join(HERE, "srgb_csa.golden")
    with open(target, "wb") as f:
        f.write(text)
    print("wrote", target, len(text), "bytes", file=sys.stderr)


main()
