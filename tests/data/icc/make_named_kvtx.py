#!/usr/bin/env python3
"""Writes named_kvtx.icc: a small version 2 named-colour profile whose
'ncl2' tag has the prefix "Pre" and the suffix "Suf", and whose private
'kvtx' tag (type 'kvt2') adds the prefixes "Pre" (equal to the 'ncl2' one),
"Alpha" and a 32-character name without NUL, and the suffixes "Omega" twice.

Run from this folder: python3 make_named_kvtx.py
"""
import struct


def name32(text):
    raw = text.encode("ascii")
    assert len(raw) <= 32
    return raw + b"\0" * (32 - len(raw))


def tag(type_sig, body):
    return type_sig + b"\0\0\0\0" + body


def desc(text):
    ascii_part = text.encode("ascii") + b"\0"
    return tag(b"desc", struct.pack(">I", len(ascii_part)) + ascii_part +
               struct.pack(">II", 0, 0) + b"\0" * 70)


def ncl2():
    body = struct.pack(">III", 0, 1, 3) + name32("Pre") + name32("Suf")
    body += name32("Red") + struct.pack(">3H", 0x8888, 0xE0E0, 0xC8C8)
    body += struct.pack(">3H", 0xFFFF, 0, 0)
    return tag(b"ncl2", body)


def kvt2():
    prefixes = ["Pre", "Alpha", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"]
    suffixes = ["Omega", "Omega"]
    body = struct.pack(">I", len(prefixes)) + b"".join(name32(p) for p in prefixes)
    body += struct.pack(">I", len(suffixes)) + b"".join(name32(s) for s in suffixes)
    return tag(b"kvt2", body)


def profile(tags):
    count = len(tags)
    data = b""
    entries = []
    offset = 132 + 12 * count
    for sig, payload in tags:
        entries.append((sig, offset + len(data), len(payload)))
        data += payload
        while len(data) % 4:
            data += b"\0"
    size = 132 + 12 * count + len(data)
    header = struct.pack(">I4sI4s4s4s6H4s4sI4sIQI3i4s", size, b"lcms", 0x02100000,
                         b"nmcl", b"RGB ", b"Lab ", 2024, 1, 2, 3, 4, 5, b"acsp",
                         b"APPL", 0, b"none", 0, 0, 0, 0xF6D6, 0x10000, 0xD32D, b"test")
    header += b"\0" * (128 - len(header))
    directory = struct.pack(">I", count)
    for sig, off, length in entries:
        directory += sig + struct.pack(">II", off, length)
    return header + directory + data


if __name__ == "__main__":
    with open("named_kvtx.icc", "wb") as out:
        out.write(profile([(b"desc", desc("Named")), (b"ncl2", ncl2()),
                           (b"kvtx", kvt2())]))
