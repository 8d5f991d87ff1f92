#!/bin/sh
# CMYK measurement file in the form the matching program writes: a 5-level
# CMYK cube (0, 25, .. 100) with 11-step single-ink ramps from Argyll's
# targen, "measured" by fakeread through Ghostscript's default CMYK profile,
# rewritten with the program's header keywords (KEYWORD declarations,
# quoted values) and CMYK / Lab (D50) columns. Output: cmyk_measurements.txt.
# Other charts: make_cmyk_measurements.sh OUTPUT TARGEN-ARGUMENTS...
set -e
here=$(cd "$(dirname "$0")" && pwd)
output="$here/cmyk_measurements.txt"
if [ $# -gt 0 ]; then
    output=$1
    shift
else
    set -- -v0 -d4 -e1 -s11 -f0 -m5
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
targen "$@" chart >/dev/null
fakeread /usr/share/color/icc/ghostscript/default_cmyk.icc chart >/dev/null
/usr/bin/python3 - chart.ti3 "$output" <<'PY'
import sys

src, dst = sys.argv[1], sys.argv[2]
lines = open(src).read().splitlines()
fields = None
rows = []
in_data = False
for i, line in enumerate(lines):
    if line.startswith("BEGIN_DATA_FORMAT"):
        fields = lines[i + 1].split()
    elif line.startswith("BEGIN_DATA") and not line.startswith("BEGIN_DATA_FORMAT"):
        in_data = True
    elif line.startswith("END_DATA") and not line.startswith("END_DATA_FORMAT"):
        in_data = False
    elif in_data and line.strip():
        rows.append(dict(zip(fields, line.split())))

white = (96.42, 100.0, 82.49)

def f(t):
    return t ** (1.0 / 3.0) if t > 216.0 / 24389.0 else (24389.0 / 27.0 * t + 16.0) / 116.0

def lab(x, y, z):
    fx, fy, fz = f(x / white[0]), f(y / white[1]), f(z / white[2])
    return 116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)

out = []
out.append("CGATS.17")
out.append('ORIGINATOR\t"Halvo Norvane"')
out.append('CREATED\t"2026-12-16 09:30:00"')
out.append('INSTRUMENTATION\t"TR-110"')
# The program's own keywords are declared; the standard ones are not.
for key, value in [("TRACKING_ID", "58DD-C4E7"), ("INSTRUMENTATION_SN", "4711"), ("MAX4LIMIT", "320"),
                   ("MAX3LIMIT", "280"), ("MAX2LIMIT", "190"),
                   ("INCLD_SNL_CALIB", "No"), ("PRINTER_NAME", "Synthetic CMYK")]:
    out.append("KEYWORD\t%s" % key)
    out.append('%s\t"%s"' % (key, value))
out.append("NUMBER_OF_FIELDS\t8")
out.append("BEGIN_DATA_FORMAT")
out.append("SAMPLE_ID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\tLAB_L\tLAB_A\tLAB_B")
out.append("END_DATA_FORMAT")
out.append("NUMBER_OF_SETS\t%d" % len(rows))
out.append("BEGIN_DATA")
for n, r in enumerate(rows, 1):
    L, a, b = lab(float(r["XYZ_X"]), float(r["XYZ_Y"]), float(r["XYZ_Z"]))
    cmyk = ["%g" % float(r["CMYK_" + c]) for c in "CMYK"]
    out.append("%d\t%s\t%.2f\t%.2f\t%.2f" % (n, "\t".join(cmyk), L, a, b))
out.append("END_DATA")
open(dst, "w").write("\n".join(out) + "\n")
PY
