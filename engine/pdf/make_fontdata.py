#!/usr/bin/python3
"""Generates engine/pdf/pdffontdata.cpp: the built-in metrics of the standard
14 PDF fonts and of the two CourierCE fonts, and the glyph-name vectors of the
nine encodings the PDF writer knows.

Source: Adobe's core font metrics files and the Adobe Glyph List, as shipped
in Debian's libpdfbox2-java (/usr/share/java/pdfbox2.jar). Run once:

    /usr/bin/python3 engine/pdf/make_fontdata.py [pdfbox2.jar] > engine/pdf/pdffontdata.cpp

The output is committed; the build does not need the package.
"""

import sys
import zipfile

JAR = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/java/pdfbox2.jar"
AFM_DIR = "org/apache/pdfbox/resources/afm/"
GLYPHLIST = "org/apache/pdfbox/resources/glyphlist/glyphlist.txt"

STANDARD = [
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "Symbol", "ZapfDingbats",
]
FORCE_BOLD = 1 << 18


def parse_afm(text):
    font = {"Ascender": 0.0, "CapHeight": 0.0, "Descender": 0.0, "ItalicAngle": 0.0,
            "XHeight": 0.0, "StdVW": 0.0, "fixed": False, "bbox": [0, 0, 0, 0],
            "chars": [], "kerns": [], "ligs": [], "encoding": ""}
    mode = None
    for line in text.splitlines():
        parts = line.split()
        if not parts:
            continue
        key = parts[0]
        if key == "StartCharMetrics":
            mode = "chars"
            continue
        if key == "EndCharMetrics" or key == "EndKernPairs":
            mode = None
            continue
        if key == "StartKernPairs":
            mode = "kern"
            continue
        if mode == "chars":
            fields = [f.split() for f in line.split(";") if f.strip()]
            code, width, name = -1, 0, ".notdef"
            ligs = []
            for f in fields:
                if f[0] == "C":
                    code = int(f[1])
                elif f[0] == "WX":
                    width = int(f[1])
                elif f[0] == "N":
                    name = f[1]
                elif f[0] == "L":
                    ligs.append((f[1], f[2]))
            font["chars"].append((code, width, name))
            for succ, lig in ligs:
                font["ligs"].append((name, succ, lig))
            continue
        if mode == "kern":
            if key == "KPX":
                font["kerns"].append((parts[1], parts[2], int(parts[3])))
            continue
        if key in ("Ascender", "CapHeight", "Descender", "ItalicAngle", "XHeight", "StdVW"):
            font[key] = float(parts[1])
        elif key == "IsFixedPitch":
            font["fixed"] = parts[1].lower() == "true"
        elif key == "FontBBox":
            font["bbox"] = [int(v) for v in parts[1:5]]
        elif key == "FontName":
            font["name"] = parts[1]
        elif key == "EncodingScheme":
            font["encoding"] = parts[1]
    return font


def flags_of(name, fixed, font_specific):
    flags = 4 if font_specific else 32
    if fixed:
        flags |= 1
    if name.startswith(("Times", "Courier", "Minion")):
        flags |= 2
    if "Bold" in name:
        flags |= FORCE_BOLD
    if "Italic" in name or "Oblique" in name:
        flags |= 64
    return flags


def load_glyph_list(text):
    by_code = {}
    for line in text.splitlines():
        if line.startswith("#") or ";" not in line:
            continue
        name, codes = line.split(";")
        codes = codes.split()
        if len(codes) != 1:
            continue
        by_code.setdefault(int(codes[0], 16), []).append(name)
    return by_code


def make_namer(by_code, known):
    def name_of(u):
        names = by_code.get(u, [])
        if not names:
            return ".notdef"
        for n in names:
            if n in known:
                return n
        if 0x0400 <= u <= 0x04FF or u == 0x2116:
            for n in names:
                if n.startswith("afii"):
                    return n
        plain = [n for n in names if not n.startswith("uni") and "." not in n]
        return (plain or names)[0]
    return name_of


def codepage_vector(codec, name_of):
    vec = []
    for code in range(256):
        if code < 32 or code == 127:
            vec.append(".notdef")
            continue
        try:
            ch = bytes([code]).decode(codec)
        except UnicodeDecodeError:
            vec.append(".notdef")
            continue
        vec.append(name_of(ord(ch)))
    return vec


def builtin_vector(font):
    vec = [".notdef"] * 256
    for code, _, name in font["chars"]:
        if 0 <= code < 256:
            vec[code] = name
    return vec


def c_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    jar = zipfile.ZipFile(JAR)
    fonts = {}
    for name in STANDARD:
        fonts[name] = parse_afm(jar.read(AFM_DIR + name + ".afm").decode("latin-1"))
    by_code = load_glyph_list(jar.read(GLYPHLIST).decode("utf-8"))
    known = {c[2] for c in fonts["Helvetica"]["chars"]}
    name_of = make_namer(by_code, known)

    vectors = {}
    vectors["AdobeStandard"] = builtin_vector(fonts["Helvetica"])

    win = codepage_vector("cp1252", name_of)
    for code in (127, 129, 141, 143, 144, 157):
        win[code] = "bullet"
    win[128] = "Euro"
    win[39] = "quoteright"
    win[160] = "nbsp"
    win[173] = "hyphen"
    vectors["Cp1252"] = win

    mac = codepage_vector("mac_roman", name_of)
    # Codes that PDF's MacRomanEncoding leaves undefined.
    for code in (0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD,
                 0xC3, 0xC5, 0xC6, 0xD7, 0xF0):
        mac[code] = ".notdef"
    mac[0xDB] = "currency"
    mac[39] = "quoteright"
    mac[202] = "nbsp"
    vectors["MacRoman"] = mac

    vectors["Symbol"] = builtin_vector(fonts["Symbol"])
    vectors["ZapfDingbats"] = builtin_vector(fonts["ZapfDingbats"])

    cp1250 = codepage_vector("cp1250", name_of)
    cp1250[39] = "quotesingle"
    cp1250[96] = "grave"
    cp1250[128] = "Euro"
    for code in (129, 131, 136, 144, 152):
        cp1250[code] = ".notdef"
    cp1250[160] = "space"
    cp1250[173] = "hyphen"
    vectors["Cp1250"] = cp1250

    cp1251 = codepage_vector("cp1251", name_of)
    cp1251[136] = "Euro"
    cp1251[152] = ".notdef"
    cp1251[160] = "space"
    cp1251[173] = "hyphen"
    vectors["Cp1251"] = cp1251

    mce = codepage_vector("mac_latin2", name_of)
    mce[202] = "space"
    vectors["MacCentralEurope"] = mce

    mcy = codepage_vector("mac_cyrillic", name_of)
    mcy[202] = "space"
    mcy[255] = "Euro"
    vectors["MacCyrillic"] = mcy

    # CourierCE: Courier's glyphs (and widths) that the Central European
    # layouts use, coded by their place in code page 1250.
    entries = []
    for name in STANDARD:
        f = fonts[name]
        font_specific = f["encoding"] != "AdobeStandardEncoding"
        entries.append(dict(
            name=name, encoding="FontSpecific" if font_specific else "AdobeStandard",
            asc=f["Ascender"], cap=f["CapHeight"], desc=f["Descender"],
            flags=flags_of(name, f["fixed"], font_specific), bbox=f["bbox"],
            italic=f["ItalicAngle"], xh=f["XHeight"], stemv=f["StdVW"],
            chars=f["chars"], kerns=f["kerns"],
            ligs=[l for l in f["ligs"] if l[0] == "f"]))
    for ce_name, base, xh, stemv in (("CourierCE", "Courier", 426, 51),
                                     ("CourierCE-Bold", "Courier-Bold", 439, 106)):
        f = fonts[base]
        widths = {c[2]: c[1] for c in f["chars"]}
        chars = []
        seen = set()
        for code, glyph in enumerate(cp1250):
            if glyph in widths and glyph not in seen:
                chars.append((code, widths[glyph], glyph))
                seen.add(glyph)
        for glyph in mce:
            if glyph in widths and glyph not in seen:
                chars.append((-1, widths[glyph], glyph))
                seen.add(glyph)
        entries.append(dict(
            name=ce_name, encoding="FontSpecific", asc=629, cap=562, desc=-157,
            flags=flags_of(ce_name, True, True), bbox=f["bbox"], italic=0,
            xh=xh, stemv=stemv, chars=chars, kerns=[], ligs=[]))

    out = []
    w = out.append
    w("// Generated by engine/pdf/make_fontdata.py from Adobe's core font metrics")
    w("// and the Adobe Glyph List. Do not edit; run the script again instead.")
    w("")
    w('#include "engine/pdf/pdffontdata.h"')
    w("")
    w("namespace {")
    w("")
    for i, e in enumerate(entries):
        w("const PDFBuiltinChar kChars%d[] = {  // %s" % (i, e["name"]))
        for code, width, glyph in e["chars"]:
            w("    {%d, %d, %s}," % (code, width, c_str(glyph)))
        w("};")
        if e["kerns"]:
            w("const PDFBuiltinKern kKerns%d[] = {" % i)
            for a, b, n in e["kerns"]:
                w("    {%s, %s, %d}," % (c_str(a), c_str(b), n))
            w("};")
        if e["ligs"]:
            w("const PDFBuiltinLigature kLigs%d[] = {" % i)
            for g, s, l in e["ligs"]:
                w("    {%s, %s, %s}," % (c_str(g), c_str(s), c_str(l)))
            w("};")
        w("")
    w("const PDFBuiltinMetrics kMetrics[] = {")
    for i, e in enumerate(entries):
        w("    {%s, %sf, %sf, %sf, %d, {%d, %d, %d, %d}, %s, %sf, %sf, %sf," % (
            c_str(e["encoding"]), float(e["asc"]), float(e["cap"]), float(e["desc"]), e["flags"],
            *e["bbox"], c_str(e["name"]), float(e["italic"]), float(e["xh"]), float(e["stemv"])))
        w("     kChars%d, %d, %s, %d, %s, %d}," % (
            i, len(e["chars"]),
            ("kKerns%d" % i) if e["kerns"] else "nullptr", len(e["kerns"]),
            ("kLigs%d" % i) if e["ligs"] else "nullptr", len(e["ligs"])))
    w("};")
    w("")
    for vname, vec in vectors.items():
        w("const char *const kVector%s[256] = {" % vname)
        for row in range(0, 256, 8):
            w("    " + " ".join(c_str(n) + "," for n in vec[row:row + 8]))
        w("};")
    w("")
    w("const PDFGlyphVector kVectors[] = {")
    for vname in vectors:
        w("    {%s, kVector%s}," % (c_str(vname), vname))
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w("const PDFBuiltinMetrics *pdf_builtinMetrics(int *count)")
    w("{")
    w("    if (count)")
    w("        *count = (int)(sizeof kMetrics / sizeof kMetrics[0]);")
    w("    return kMetrics;")
    w("}")
    w("")
    w("const PDFGlyphVector *pdf_glyphVectors(int *count)")
    w("{")
    w("    if (count)")
    w("        *count = (int)(sizeof kVectors / sizeof kVectors[0]);")
    w("    return kVectors;")
    w("}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
