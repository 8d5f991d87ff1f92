#!/bin/sh
# Measurement files for the profiling-controller tests, in the form the
# matching program writes (KEYWORD declarations, quoted values, device
# columns and Lab D50). The patches come from Argyll's targen, "measured" by
# fakeread through Ghostscript's default CMYK profile (CMYK charts) or the
# sRGB profile (the RGB chart); six patches are measured a second time with
# a small offset so that the files have a repeatability.
#
# Outputs (beside this script):
#   full_a.it8        every header keyword, PS printer "ServerA/prn7", limits 320/280/190
#   full_b.it8        another printer's file ("Site/ServerB/prn2"), limits 300/250/180,
#                     no INCLD_SNL_CALIB
#   zp_server.it8     a proofing-server file (PRINTER_TYPE ZP_SERVER)
#   limit_450.it8     MAX4LIMIT 450 (and 350 / 250)
#   limit_none.it8    no ink-limit keywords
#   limit_decimal.it8 MAX4LIMIT "300.0"
#   limit_text.it8    MAX4LIMIT "lots"
#   lower_cmyk.it8    COLORSPACE "cmyk"
#   rgb.it8           RGB patches
#   latin1.it8        an ISO 8859-1 byte in its header (the file is not UTF-8)
#   latin1_device.it8 the same with an unquoted DEVICE_IP_ADDRESS
#   garbage.it8       not a measurement file
# The device-address fixtures (device_ip*.it8) are written by hand.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
targen -v0 -d4 -e4 -s6 -f200 cmyk >/dev/null
fakeread /usr/share/color/icc/ghostscript/default_cmyk.icc cmyk >/dev/null
targen -v0 -d2 -e4 -s6 -f120 rgb >/dev/null
fakeread /usr/share/color/icc/sRGB.icc rgb >/dev/null
/usr/bin/python3 - "$here" cmyk.ti3 rgb.ti3 <<'PY'
import os
import sys

out_dir, cmyk_src, rgb_src = sys.argv[1], sys.argv[2], sys.argv[3]


def read_ti3(path):
    lines = open(path).read().splitlines()
    fields, rows, in_data = None, [], False
    for i, line in enumerate(lines):
        if line.startswith("BEGIN_DATA_FORMAT"):
            fields = lines[i + 1].split()
        elif line.startswith("BEGIN_DATA") and not line.startswith("BEGIN_DATA_FORMAT"):
            in_data = True
        elif line.startswith("END_DATA") and not line.startswith("END_DATA_FORMAT"):
            in_data = False
        elif in_data and line.strip():
            rows.append(dict(zip(fields, line.split())))
    return rows


white = (96.42, 100.0, 82.49)


def f(t):
    return t ** (1.0 / 3.0) if t > 216.0 / 24389.0 else (24389.0 / 27.0 * t + 16.0) / 116.0


def lab(r):
    x, y, z = float(r["XYZ_X"]), float(r["XYZ_Y"]), float(r["XYZ_Z"])
    fx, fy, fz = f(x / white[0]), f(y / white[1]), f(z / white[2])
    return [116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)]


def data_rows(rows, channels):
    result = []
    for r in rows:
        result.append(["%g" % float(r[c]) for c in channels] + lab(r))
    # Six patches measured again, slightly off: repeated device values.
    for n, r in enumerate(rows[:6]):
        values = ["%g" % float(r[c]) for c in channels]
        L, a, b = lab(r)
        result.append(values + [L + 0.1, a + 0.3 * (n + 1), b - 0.2 * n])
    return result


def write(name, header, channels, rows, encoding="utf-8", extra_lines=()):
    out = ["CGATS.17", 'ORIGINATOR\t"Halvo Norvane"']
    for key, value in header:
        # The program's own keywords are declared; the standard ones are not.
        if key not in ("CREATED", "INSTRUMENTATION"):
            out.append("KEYWORD\t%s" % key)
        out.append('%s\t"%s"' % (key, value))
    out.extend(extra_lines)
    prefix = "CMYK_" if len(channels) == 4 else "RGB_"
    out.append("NUMBER_OF_FIELDS\t%d" % (len(channels) + 4))
    out.append("BEGIN_DATA_FORMAT")
    out.append("SAMPLE_ID\t" + "\t".join(prefix + c[-1] for c in channels) + "\tLAB_L\tLAB_A\tLAB_B")
    out.append("END_DATA_FORMAT")
    out.append("NUMBER_OF_SETS\t%d" % len(rows))
    out.append("BEGIN_DATA")
    for n, r in enumerate(rows, 1):
        out.append("%d\t%s\t%.2f\t%.2f\t%.2f" % (n, "\t".join(r[:-3]), r[-3], r[-2], r[-1]))
    out.append("END_DATA")
    with open(os.path.join(out_dir, name), "wb") as fh:
        fh.write(("\n".join(out) + "\n").encode(encoding))


cmyk = data_rows(read_ti3(cmyk_src), ["CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"])
rgb = data_rows(read_ti3(rgb_src), ["RGB_R", "RGB_G", "RGB_B"])

full_a = [
    ("CREATED", "2026-12-16 09:30:00"),
    ("TRACKING_ID", "58DD-C4E7"),
    ("INSTRUMENTATION", "KVT TR-220"),
    ("INSTRUMENT_FILTER", "UV cut"),
    ("PRINTER_NAME", "ServerA/prn7"),
    ("PRINTER_MODEL", "Model 9000"),
    ("PRINTER_TYPE", "PS_PRINTER"),
    ("MEDIA_TYPE", "Glossy 260"),
    ("PRINTER_MANUFACTURER", "Maker Inc"),
    ("OUTPUT_PROFILE_ID", "op-12"),
    ("MEAS_GOAL_DESC", "ISO Coated"),
    ("CALIBRATED_PATCHES", "Yes"),
    ("INCLD_SNL_CALIB", "Yes"),
    ("LAYOUT", "234"),
    ("MAX2LIMIT", "190"),
    ("MAX3LIMIT", "280"),
    ("MAX4LIMIT", "320"),
    ("PATCH_TYPE", "Profiling"),
    ("COLORSPACE", "CMYK"),
    ("ZP_CALIBRATIONSET", "calset-4"),
]
write("full_a.it8", full_a, ["C", "M", "Y", "K"], cmyk)


def replaced(header, changes, drop=()):
    result = [(k, changes.get(k, v)) for k, v in header if k not in drop]
    for k, v in changes.items():
        if k not in dict(header):
            result.append((k, v))
    return result


write("full_b.it8",
      replaced(full_a, {"PRINTER_NAME": "Site/ServerB/prn2", "TRACKING_ID": "7ACE-21F0",
                        "MAX2LIMIT": "180", "MAX3LIMIT": "250", "MAX4LIMIT": "300"},
               drop=("INCLD_SNL_CALIB", "ZP_CALIBRATIONSET")),
      ["C", "M", "Y", "K"], cmyk)
write("zp_server.it8",
      replaced(full_a, {"PRINTER_TYPE": "ZP_SERVER", "SERVER_NAME": "proofhost/dev3",
                        "PRINTER_NAME": "Proof Printer", "INCLD_SNL_CALIB": "No",
                        "CALIBRATED_PATCHES": "No", "ZP_CALIBRATIONSET": "calset-9"}),
      ["C", "M", "Y", "K"], cmyk)
write("limit_450.it8", replaced(full_a, {"MAX4LIMIT": "450", "MAX3LIMIT": "350", "MAX2LIMIT": "250"}),
      ["C", "M", "Y", "K"], cmyk)
write("limit_none.it8", replaced(full_a, {}, drop=("MAX2LIMIT", "MAX3LIMIT", "MAX4LIMIT")),
      ["C", "M", "Y", "K"], cmyk)
write("limit_decimal.it8", replaced(full_a, {"MAX4LIMIT": "300.0"}), ["C", "M", "Y", "K"], cmyk)
write("limit_text.it8", replaced(full_a, {"MAX4LIMIT": "lots"}), ["C", "M", "Y", "K"], cmyk)
write("lower_cmyk.it8", replaced(full_a, {"COLORSPACE": "cmyk", "PRINTER_NAME": "ServerC/prn1"}),
      ["C", "M", "Y", "K"], cmyk)
write("rgb.it8", replaced(full_a, {"COLORSPACE": "RGB"}), ["R", "G", "B"], rgb)
write("latin1.it8", replaced(full_a, {"MEDIA_TYPE": "Papier glac\u00e9"}), ["C", "M", "Y", "K"], cmyk,
      encoding="latin-1")
write("latin1_device.it8", replaced(full_a, {"MEDIA_TYPE": "Papier glac\u00e9"}), ["C", "M", "Y", "K"],
      cmyk, encoding="latin-1", extra_lines=["KEYWORD\tDEVICE_IP_ADDRESS", "DEVICE_IP_ADDRESS\t10.1.2.3"])
with open(os.path.join(out_dir, "garbage.it8"), "w") as fh:
    fh.write("This is a shopping list, not a measurement file.\nmilk\t2\nbread\t1\n")
PY
