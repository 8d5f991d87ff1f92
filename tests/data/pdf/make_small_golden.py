#!/usr/bin/python3
"""Writes small.pdf: a one-page document laid out by hand, object by object.

The document: title "Chart (1) \\ test", no author, one A4 page (595 x 842)
whose single content stream fills one CMYK rectangle. The creation date is
fixed at D:20260102030405; the test puts the date of its own run in the same
14 bytes before comparing.
"""
import os

def utf16be_literal(text):
    data = b"\xfe\xff" + text.encode("utf-16-be")
    out = b""
    for byte in data:
        if byte in (0x28, 0x29, 0x5C):
            out += b"\\"
        out += bytes([byte])
    return out

content = b"0 0.9 0.86 0 k\n10 20 30.5 40 re f\n"

objects = [
    b"<<\n/Type /Catalog\n/Pages 3 0 R\n/OpenAction [5 0 R /Fit]\n>>\n",
    b"<<\n/Title (" + utf16be_literal("Chart (1) \\ test") + b")\n"
    b"/Creator (" + utf16be_literal("KVT Quillar PDF Library") + b")\n"
    b"/CreationDate (D:20260102030405)\n>>\n",
    b"<<\n/Type /Pages\n/Kids [5 0 R]\n/Count 1\n>>\n",
    b"<<\n/Type /Resources\n/ProcSet [/PDF]\n>>\n",
    b"<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [ 0 0 595 842 ]\n/Resources 4 0 R\n/Contents 6 0 R\n>>\n",
    b"<<\n/Length %d\n>>\nstream\r\n" % len(content) + content + b"endstream\n",
]

pdf = b"%PDF-1.3\n%\xab\xa1\xa1\xbb\r\n"
offsets = []
for number, body in enumerate(objects, start=1):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % number + body + b"endobj\n"
start = len(pdf)
pdf += b"xref\n0 %d\n" % (len(objects) + 1)
pdf += b"0000000000 65535 f \n"
for offset in offsets:
    pdf += b"%010d 00000 n \n" % offset
pdf += b"trailer\n<<\n/Size %d\n/Root 1 0 R\n/Info 2 0 R\n>>\n" % (len(objects) + 1)
pdf += b"startxref\n%d\n%%%%EOF\n" % start

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "small.pdf"), "wb") as f:
    f.write(pdf)
