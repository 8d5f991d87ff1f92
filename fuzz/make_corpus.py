#!/usr/bin/env python3
"""Makes the seed corpus of every fuzz target from the test fixtures.

Writes fuzz/corpus/<target>/seed-<name> for each target, replacing the
seed-* files written before; every other file there (repro-*: inputs that
made a target fail once, kept as regression cases) is left alone. Seeds are
small fixtures, a few short texts written here, and cut or altered copies of
them, so that the whole corpus stays at a few hundred kilobytes. Run from
anywhere: python3 fuzz/make_corpus.py
"""

import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
DATA = ROOT / "tests" / "data"

# The largest fixture copied into a corpus, in bytes.
MAX_FIXTURE = 9000


def fixture(relative):
    path = ROOT / relative
    data = path.read_bytes()
    if len(data) > MAX_FIXTURE:
        raise SystemExit(f"{relative}: {len(data)} bytes, more than {MAX_FIXTURE}")
    return data


def cut(data, fraction):
    """The data cut short, as a file that the end of a disk or a copy cut."""
    return data[: max(1, int(len(data) * fraction))]


ICC = [
    "tests/data/icc/named_kvtx.icc",
    "tests/data/postscript/crd_lut16_lab.icc",
    "tests/data/postscript/gray_lab.icc",
    "tests/data/postscript/mab_cmyk_lab.icc",
    "tests/data/postscript/mba_lab_curves.icc",
    "tests/data/postscript/mba_rgb_xyz.icc",
    "tests/data/postscript/rgb_mab_bonly.icc",
    "tests/data/postscript/rgb_mab_matrix.icc",
    "tests/data/postscript/xyz_identity.icc",
    "tests/data/transform/rgb_2clr_link.icc",
]

CGATS = [
    "tests/data/cgats/system/ColorChecker.ti2",
    "tests/data/cgats/system/ccxx.ti1",
    "tests/data/cgats/system/FograStrip2_2.ti2",
    "tests/data/api/cut_in_data.txt",
    "tests/data/api/cmy_only.txt",
    "tests/data/api/six_colorants.txt",
    "tests/data/norvane/profiler/header.it8",
    "tests/data/norvane/profiling/device_ip_quoted.it8",
]

MEASUREMENTS = [
    "tests/data/norvane/profiler/header.it8",
    "tests/data/norvane/patches/calibration_PP.it8",
    "tests/data/colour-math/profiledata/calibration_yes.txt",
    "tests/data/colour-math/profiledata/max4_without_max2.txt",
    "tests/data/api/cut_in_data.txt",
]

# A data block that the end of the file cuts short, declaring far more rows
# than it holds.
CUT_HUGE_SETS = (b"CGATS.17\nPRINTER_NAME \"cut\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M\n"
                 b"END_DATA_FORMAT\nNUMBER_OF_SETS 100000000\nBEGIN_DATA\n1 10 20\n2 30 40\n3 5")
CUT_HUGE_FIELDS = b"CGATS.17\nNUMBER_OF_FIELDS 2147483647\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C"

HEADER_XML = ('<?xml version="1.0" encoding="utf-8"?><IT8Data version="1.0">\n<IT8HeaderData>\n'
              '<KeyValue key="PRINTER_NAME" value="Press &amp; 1"/>\n'
              '<KeyValue key="MEDIA_TYPE" value="Photo 24&quot; roll&#10;x"/>\n'
              '<KeyValue key="COLORSPACE" value="CMYK"/>\n</IT8HeaderData>\n</IT8Data>').encode()

PPD_LINES = [
    b'*PPD-Adobe: "4.3"',
    b'*Manufacturer: "Halvo"',
    b'*ShortNickName: "Press 9"',
    b"*DefaultColorSpace: CMYK",
    b"*KVVersion: 4.2",
    b'*PaperDimension Above/Above: "1 2"',
    b"*DefaultPaperDimension: A4",
    b'*PaperDimension A4/A4 210 x 297 mm: "595.28 841.89"',
    b'*PaperDimension A3/A3: "842 1191"',
    b'*PaperDimension Caf\xe9/Caf\xe9: "10 20"',
    b'*% *PaperDimension Comment: "3 4"',
    b"*ParamCustomPaperDimension Width: 1 points 0 3000",
    b'*PaperDimension Negative: "-595 -842"',
    b'*PaperDimension Wrapped: "1215752191 842"',
    b'*PaperDimension A4/Again: "600 900"',
]

PPPREFERENCES = DATA / "norvane" / "PPPreferences.xml"


def ppd_repeated(count):
    """A PPD of `count` paper sizes, every fourth an option listed three
    lines before (kept once, the first entry wins)."""
    lines = [b"*DefaultPaperDimension: P0"]
    for i in range(count):
        option = i - 3 if i % 4 == 3 else i
        lines.append(b'*PaperDimension P%d/Paper %d: "%d %d"' % (option, option, 100 + i, 200 + i))
    return b"\n".join(lines) + b"\n"


def session_long_value(length):
    """A session file whose calibration-set name has `length` characters in
    two-byte pieces (a character, a line end; a reference now and then): the
    parser hands each piece over on its own."""
    value = "".join("&amp;\n" if i % 32 == 31 else "v\n" for i in range(length // 2))
    return ('<?xml version="1.0" encoding="utf-8"?>\n<NorvaneSessionData>\n'
            "<CalibSet>\n<string>" + value + "</string>\n</CalibSet>\n"
            "<NorvaneComplete>\n<string>false</string>\n</NorvaneComplete>\n\n"
            "</NorvaneSessionData>\n").encode()


# The kinds of node a hand-edited session file may hold, around the entries.
SESSION_NODES = (
    '<?xml version="1.0" encoding="ISO-8859-1"?>\n'
    '<!DOCTYPE NorvaneSessionData [<!ENTITY e "zz">]>\n'
    "<!-- a comment --><?pi before?>\n<NorvaneSessionData>loose\n"
    "<PrinterIds>bare<string>p1<!--c-->tail</string><string><![CDATA[<p2>&]]>after</string>"
    "<string>\n  p3</string><string><b>in</b>p4</string><string>a&e;b &#65;&#x42;</string></PrinterIds>\n"
    "<JPXMLs><KeyValue key=\"p1\" value=\"/s/a&#10;b\"/><KeyValue key=\"p2\"/>"
    "<KeyValue value='v' key=''/></JPXMLs>\n"
    "<NorvaneComplete>\n<string> <?pi x?>false</string>\n</NorvaneComplete>\n"
    "<CalibSet><string>caf\xe9\r\nline</string></CalibSet>\n"
    "</NorvaneSessionData>\n").encode("latin-1")

SESSION_POPULATED = """<?xml version="1.0" encoding="utf-8"?>
<NorvaneSessionData>
<PrinterIds>
<string>P&amp;1</string>
<string>P&lt;2</string>
</PrinterIds>
<ServerNames>
<string>srv-a</string>
<string>srv "b"</string>
</ServerNames>
<CalibPDFs>
<string>/session/cal 1.pdf</string>
<string>../../x</string>
<string>/etc/passwd</string>
</CalibPDFs>
<JPXMLs>
<KeyValue key="P&amp;1" value="/session/JPXML_P&amp;1.xml"/>
<KeyValue key="P&lt;2" value="/proc/self/mem"/>
</JPXMLs>
<CalibSetIds>
<KeyValue key="P&amp;1" value="cs&#9;1"/>
</CalibSetIds>
<CalibSet>
<string>Set &amp; &lt;1&gt;</string>
</CalibSet>
<WarmUpPageRequired_Calibration>
<string>true</string>
</WarmUpPageRequired_Calibration>
<Num_WarmUpPages_Calibration>
<string>-2147483648</string>
</Num_WarmUpPages_Calibration>
<WarmUpPages_PDF_Calibration>
<string>/session/w/cal&amp;warm.pdf</string>
</WarmUpPages_PDF_Calibration>
<RurirezuWorkflowDone>
<string>true</string>
</RurirezuWorkflowDone>
<NorvaneComplete>
<string>false</string>
</NorvaneComplete>

</NorvaneSessionData>
""".encode()

MARKER = "*%VQMRS%*"
RESPONSE_FILES = {
    "standard": [MARKER, "Norvane", "-apnm", "ZP", "-server", "press-1", "-user", "anna", "-pwd", "secret"],
    "proofing": [MARKER, "Norvane", "-apnm", "ZP_CM", "-workflow", "SaveAsPDF", "-ip", "10.0.0.7",
                 "-ltcpath", "/tmp/l"],
    "calibrator": [MARKER, "Norvane", "-apnm", "CALIB", "-locale", "de_DE", "-login", "KVT"],
    "unknown": [MARKER, "Norvane", "-nosuch", "value", "-server"],
    "nomarker": ["Norvane", "-server", "press-1"],
}

STATE = "\n".join([
    "quillar-ambrel-state\t1",
    "reachable\t1",
    "credential\t0123456789abcdef",
    "user\tadmin",
    "user\toperator",
    "device\tPress1",
    "pretty\tPress 1",
    "internal\t10.1.2.3",
    "settingkey\tEXTENDEDBLACK",
    "setting\tEXTENDEDBLACK\tOFF",
    "label\tde_DE\tOFF\tAus",
    "default\tEXTENDEDBLACK\tOFF",
    "calset",
    "calname\tSet 1",
    "prop\tSYSTEM.ARCH.VERSION.FCAL\t2.5",
    "ticket\t7",
    "ticketstr\t7\tVelmarState\toutput_profile=Press A,x=1",
    "ppd\ten_US\t*PPD-Adobe: \"4.3\"",
    "progress\t10.5",
    "processedvelmar\toutput_profile=X,",
    "processedgoal\tMEASDSC=G",
    "faults\t0\t0\t0\t-77\t100\t1000\t0\t0\t0\t0\t0\t1\t1",
    "failcall\tJM_print\t5",
    "ready\t1",
    "serverinfo\tHalvo\t4.2\tPress",
    "attrkey\tMedia",
    "attrvalue\tMedia\tPlain\t3",
    "attrentrykey\tMedia",
    "attrentry\tMedia\tPlain\t1",
    "attrentryvalue\tMedia\tname\tPlain",
    "readonly\tMedia",
    "loclang\tde",
    "locl\tde\tOFF\tAus",
    "pcatmid\t4",
    "pcat\t4\tname\tA4",
    "printer\tPress\t0\t0\t0\t0.1\t0.1\t0.1\t0.5\t0",
    "verifyoptions\t1\t0",
    "delaycall\tJM_print\t5",
    "faults2\t0\t0\t777\t0\t-1",
    "next\t43\t9\t1\t1",
    "",
]).encode()

# Settings files as the suite writes them and as hand edits and other tools
# leave them: a lock, a group given twice, a value without a name, byte-order
# marks, Latin-1 bytes, CRLF line ends, no last line end.
SETTINGS = {
    "written": (b"[Preferences]\n[Preferences/General]\ndE Calculation=3\nPatchLayout=234\n"
                b"[AddedServers]\nServer0=alpha/printer\nServer1=\"  spaced\\tvalue\"\n"),
    "locked": b"[General]\n!Frequency=Daily\nCopies=2\n",
    "four-bytes": b"!A=z",
    "group-twice": b"[G]\nA=1\n!L=x\n[H]\nK=h\n[g]\nB=2\nA=3\n",
    "nameless": b"=2\n [G] ; comment\n\\=3\n!=4\nA\\ B = 5\n[G/H/..]\n",
    "foreign": b"\xef\xbb\xbf\xef\xbb\xbf# caf\xe9\r\n[AddedServers]\r\nServer0=caf\xe9-press\r\n[Other]\r\nKey=keep-me",
}


def seeds():
    """{target: {name: bytes}}"""
    out = {}
    out["datapath"] = {"scsi0": b"/scsi0/l10n/encoding", "plain": b"/usr/share/x",
                       "root": b"/scsi0", "long": b"/scsi0/" + b"a" * 80}
    icc = {pathlib.Path(p).stem: fixture(p) for p in ICC}
    cutIcc = {name + "-cut": cut(data, 0.6) for name, data in list(icc.items())[:3]}
    out["icc_open"] = {**icc, **cutIcc}
    out["api_profile"] = dict(icc)
    out["icc_conversion"] = dict(icc)
    out["dset_memload"] = {"example": fixture("tests/data/calib/example.dset"),
                           "example-cut": cut(fixture("tests/data/calib/example.dset"), 0.5)}
    cgats = {pathlib.Path(p).name: fixture(p) for p in CGATS}
    cgats["cut-huge-sets"] = CUT_HUGE_SETS
    cgats["cut-huge-fields"] = CUT_HUGE_FIELDS
    cgats["cut-colorchecker"] = cut(fixture(CGATS[0]), 0.7)
    out["cgats_read"] = cgats
    out["it8_header_xml"] = {"header": HEADER_XML, "empty-header":
                             b'<?xml version="1.0"?><IT8Data><IT8HeaderData/></IT8Data>'}
    out["ncolor_readers"] = {"code0": fixture("tests/norvane/ncolor/data/ncolor_chart_code0.txt"),
                             "code0-cut": cut(fixture("tests/norvane/ncolor/data/ncolor_chart_code0.txt"), 0.4),
                             "parameters": b"0.5\n1.5\n-2\n1e3\n"}
    out["session_file"] = {"reset": (DATA / "norvane" / "session-reset.xml").read_bytes(),
                           "populated": SESSION_POPULATED,
                           "populated-cut": cut(SESSION_POPULATED, 0.5),
                           "nodes": SESSION_NODES,
                           "long-value": session_long_value(12000)}
    out["pppreferences"] = {"program": PPPREFERENCES.read_bytes(),
                            "program-cut": cut(PPPREFERENCES.read_bytes(), 0.5),
                            "shipped": fixture("resources/PPPreferences.xml")}
    ppd = {}
    for name, end in (("lf", b"\n"), ("crlf", b"\r\n"), ("cr", b"\r")):
        ppd["ppd-" + name] = end.join(PPD_LINES) + end
    ppd["ppd-no-default"] = b"\n".join(line for line in PPD_LINES if b"Default" not in line)
    ppd["ppd-repeated"] = ppd_repeated(240)
    out["ppd"] = ppd
    measurements = {pathlib.Path(p).name: fixture(p) for p in MEASUREMENTS}
    measurements["cut-huge-sets"] = CUT_HUGE_SETS
    measurements["utf16"] = b"\xff\xfe" + fixture(MEASUREMENTS[0]).decode("latin-1").encode("utf-16-le")
    out["measurement_file"] = measurements
    out["response_file"] = {name: ("\r\n".join(lines) + "\r\n").encode()
                            for name, lines in RESPONSE_FILES.items()}
    out["profileconfig"] = dict(SETTINGS)
    out["server_state"] = {"state": STATE,
                           "wrapped-int": STATE.replace(b"next\t43", b"next\t4294967304"),
                           "cut": cut(STATE, 0.5)}
    return out


def main():
    total = 0
    for target, files in seeds().items():
        folder = CORPUS / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed-*"):
            old.unlink()
        for name, data in files.items():
            (folder / ("seed-" + name)).write_bytes(data)
        total += sum(f.stat().st_size for f in folder.iterdir() if f.is_file())
    print(f"corpus: {total} bytes in {CORPUS.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
