#!/usr/bin/env python3
"""Writes xyz_identity.icc: an RGB display profile whose colorants are the
X, Y and Z axes and whose tone curves are identities, so that a device RGB
value is the PCS XYZ (D50-relative) itself. Ghostscript renders into it to
let the tests read back the XYZ it computed for a colour."""
import os
import struct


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


identity_curve = b"curv" + b"\0" * 4 + struct.pack(">I", 0)
tags = [
    (b"desc", desc_tag("XYZ identity")),
    (b"cprt", text_tag("No copyright, use freely")),
    (b"wtpt", xyz_tag(0.9642, 1.0, 0.8249)),
    (b"rXYZ", xyz_tag(1.0, 0.0, 0.0)),
    (b"gXYZ", xyz_tag(0.0, 1.0, 0.0)),
    (b"bXYZ", xyz_tag(0.0, 0.0, 1.0)),
    (b"rTRC", identity_curve),
    (b"gTRC", identity_curve),
    (b"bTRC", identity_curve),
]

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
header = (struct.pack(">I", size) + b"lcms" + struct.pack(">I", 0x02100000) +
          b"mntr" + b"RGB " + b"XYZ " + struct.pack(">6H", 2020, 1, 1, 0, 0, 0) +
          b"acsp" + b"APPL" + b"\0" * 4 + b"\0" * 4 + b"\0" * 4 + b"\0" * 8 +
          struct.pack(">I", 0) + s15(0.9642) + s15(1.0) + s15(0.8249) +
          b"\0" * 4 + b"\0" * 16 + b"\0" * 28)
assert len(header) == 128
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xyz_identity.icc")
with open(out, "wb") as f:
    f.write(header + struct.pack(">I", len(tags)) + directory + data)
