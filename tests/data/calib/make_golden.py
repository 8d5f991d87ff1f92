#!/usr/bin/python3
"""Writes example.dset: the image of the built-in example data set, with its
stored datetime kept and a dsetinfo of zeros, laid out field by field as
big-endian 32-bit numbers, length-prefixed texts and counted arrays.

Run once from this folder: /usr/bin/python3 make_golden.py
"""
import struct

BOM = b"\xef\xbb\xbf"


def u32(v):
    return struct.pack(">I", v)


def i32(v):
    return struct.pack(">i", v)


def f32(v):
    return struct.pack(">f", v)


def text(b):
    return u32(len(b)) + b


def floats(values):
    return u32(len(values)) + b"".join(f32(v) for v in values)


def ints(values):
    return u32(len(values)) + b"".join(i32(v) for v in values)


def block(b):
    return u32(len(b)) + b


triples = [
    (85.65, 87.75, 80.01), (24.21, 34.33, 65.12), (10.77, 15.85, 48.19),
    (55.35, 36.37, 40.74), (40.0, 20.13, 16.29), (74.01, 78.98, 23.26),
    (70.13, 71.09, 6.38), (6.88, 6.95, 6.36), (0.64, 0.62, 0.63),
    (24.21, 34.33, 65.12), (10.77, 15.85, 48.19), (55.35, 36.37, 40.74),
    (40.0, 20.13, 16.29), (0.41, 0.42, 0.49),
]
data = []
for i in range(28):
    data.append(float(i + 1))
    data.extend(triples[i % 14])
assert len(data) == 112

image = b"".join([
    b"TessarinDataSet\n",                  # signature
    i32(0),                                # lockStatus
    i32(0),                                # approx
    u32(0x30000),                          # version 3.0.0
    u32(19),                               # datetime length
    b"19980717120000+0700",                # datetime
    i32(0),                                # dataType MEAS
    text(BOM + b"Epson XYZ measurements"),  # description
    i32(0),                                # dataStyle UNCAL
    text(BOM + b"Test only: From XYZ example file"),  # comments
    text(b"INSTR_TOP_CM1000"),             # instrument
    i32(0),                                # sourceSpace CMYK
    i32(4),                                # measSpace CIEXYZ
    i32(2),                                # measScale ABSOLUTE
    f32(96.42), f32(100.0), f32(82.49),    # whitePoint
    u32(1), text(b"MEDIA_SETTING=MEDIA_INKJET"),  # attributes
    text(b"FACTORY_USER"),                 # username
    i32(1),                                # numRepeats
    i32(1),                                # numSetsPerRepeat
    floats([85.65, 87.75, 80.01]),         # origmax
    floats([85.65, 87.75, 80.01]),         # currentmax
    ints([28]),                            # numSamplesPerSet
    i32(1),                                # numSourceComponents
    i32(3),                                # numMeasComponents
    floats(data),                          # data
    ints([0]),                             # numCusSplinePointsPerSet
    i32(1),                                # splineMethod KVT_1
    floats([]),                            # cusSplinePoints
    block(b""),                            # privateData
    block(b""),                            # reserved
    b"KVTA",                               # trailer
])

assert image[51:55] == i32(0)  # dataType sits right after the datetime
with open("example.dset", "wb") as out:
    out.write(image)
print(len(image), "bytes")
