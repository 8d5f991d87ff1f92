#!/usr/bin/python3
"""Builds the small multi-channel profiles of the transform-builder tests.

  six_colour_lut16.icc  input profile ('scnr'), colour space '6CLR', PCS Lab,
                        lut16 'A2B0' on a 5-point grid: a subtractive model of
                        cyan, magenta, yellow, black, orange and green inks
                        over three broad bands, converted to D50 Lab.
  rgb_2clr_link.icc     device link 'RGB ' -> '2CLR', lut16 'A2B0' on a
                        9-point grid: channel 0 = R, channel 1 = (G + B) / 2.

Run once with /usr/bin/python3; the outputs are committed beside this script.
"""
import itertools
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
D50 = (0.9642, 1.0, 0.8249)


def s15(v):
    return struct.pack('>i', int(round(v * 65536.0)))


def sig(s):
    return s.encode('ascii')


def desc_tag(text):
    a = text.encode('ascii') + b'\0'
    return (b'desc' + b'\0' * 4 + struct.pack('>I', len(a)) + a +
            struct.pack('>II', 0, 0) + struct.pack('>HB', 0, 0) + b'\0' * 67)


def text_tag(text):
    return b'text' + b'\0' * 4 + text.encode('ascii') + b'\0'


def xyz_tag(xyz):
    return b'XYZ ' + b'\0' * 4 + b''.join(s15(v) for v in xyz)


def u16(values):
    return b''.join(struct.pack('>H', max(0, min(65535, int(round(v))))) for v in values)


def lut16_tag(inputs, outputs, grid, node, entries=2):
    """node(values) gives the outputs (0..65535) of one grid node from its
    input values (0..1); nodes run with the first input slowest; identity
    input and output tables of `entries` points."""
    head = b'mft2' + b'\0' * 4 + struct.pack('>BBBB', inputs, outputs, grid, 0)
    head += b''.join(s15(v) for v in (1, 0, 0, 0, 1, 0, 0, 0, 1))
    head += struct.pack('>HH', entries, entries)
    ramp = [65535.0 * i / (entries - 1) for i in range(entries)]
    body = u16(ramp * inputs)
    axis = [k / (grid - 1) for k in range(grid)]
    for v in itertools.product(axis, repeat=inputs):  # last input fastest
        out = node(v)
        assert len(out) == outputs
        body += u16(out)
    body += u16(ramp * outputs)
    return head + body


def profile(device_class, space, pcs, tags, intent=0):
    count = len(tags)
    offset = 128 + 4 + 12 * count
    directory = b''
    data = b''
    for name, body in tags:
        while (offset + len(data)) % 4:
            data += b'\0'
        directory += sig(name) + struct.pack('>II', offset + len(data), len(body))
        data += body
    while len(data) % 4:
        data += b'\0'
    size = offset + len(data)
    header = struct.pack('>I', size) + b'\0' * 4 + struct.pack('>I', 0x02100000)
    header += sig(device_class) + sig(space) + sig(pcs)
    header += struct.pack('>6H', 2024, 1, 1, 0, 0, 0) + b'acsp' + b'\0' * 4
    header += struct.pack('>I', 0) + b'\0' * 8 + b'\0' * 8 + struct.pack('>I', intent)
    header += b''.join(s15(v) for v in D50) + b'\0' * 4 + b'\0' * 16 + b'\0' * 28
    assert len(header) == 128
    return header + struct.pack('>I', count) + directory + data


def lab_of_xyz(xyz):
    def f(t):
        return math.copysign(abs(t) ** (1 / 3), t) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116
    fx, fy, fz = (f(xyz[c] / D50[c]) for c in range(3))
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


# Band densities (red, green, blue bands) of each ink at full coverage.
DENSITY = (
    (1.30, 0.25, 0.10),  # cyan
    (0.15, 1.20, 0.30),  # magenta
    (0.02, 0.10, 1.00),  # yellow
    (1.50, 1.50, 1.45),  # black
    (0.05, 0.60, 1.20),  # orange
    (1.00, 0.10, 0.90),  # green
)
# Bands to D50 XYZ through the D50-adapted sRGB primaries.
BANDS = ((0.4361, 0.3851, 0.1431), (0.2225, 0.7169, 0.0606), (0.0139, 0.0971, 0.7141))


def six_colour_node(v):
    reflect = []
    for band in range(3):
        d = sum(v[i] * DENSITY[i][band] for i in range(6))
        reflect.append(0.02 + 0.88 * 10.0 ** (-d))  # paper white 0.9, floor 0.02
    xyz = [sum(BANDS[r][c] * reflect[c] for c in range(3)) / 0.9 for r in range(3)]
    lab = lab_of_xyz(xyz)
    return (lab[0] * 652.8, (lab[1] + 128) * 256, (lab[2] + 128) * 256)


def six_colour():
    tags = [('desc', desc_tag('Six-colour test input profile')),
            ('A2B0', lut16_tag(6, 3, 5, six_colour_node)),
            ('wtpt', xyz_tag(D50)),
            ('cprt', text_tag('No copyright, test data'))]
    return profile('scnr', '6CLR', 'Lab ', tags)


def rgb_to_two():
    tags = [('desc', desc_tag('RGB to two-colour test link')),
            ('A2B0', lut16_tag(3, 2, 9, lambda v: (65535 * v[0], 65535 * (v[1] + v[2]) / 2))),
            ('cprt', text_tag('No copyright, test data'))]
    return profile('link', 'RGB ', '2CLR', tags)


if __name__ == '__main__':
    with open(os.path.join(HERE, 'six_colour_lut16.icc'), 'wb') as f:
        f.write(six_colour())
    with open(os.path.join(HERE, 'rgb_2clr_link.icc'), 'wb') as f:
        f.write(rgb_to_two())
