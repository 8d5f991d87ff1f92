#!/bin/sh
# Synthetic printer chart for the A2B fitting tests: a 9-level CMYK cube
# (0, 12.5, .. 100 on C, M, Y and K) and 33-step single-ink ramps from
# Argyll's targen, "measured" by fakeread through Ghostscript's default CMYK
# profile. Output: default_cmyk_grid9.ti3 (first line rewritten to CGATS.17).
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
targen -v0 -d4 -e1 -s33 -f0 -m9 grid >/dev/null
fakeread /usr/share/color/icc/ghostscript/default_cmyk.icc grid >/dev/null
sed "1s/^CTI[0-9] *\r*$/CGATS.17/" grid.ti3 > "$here/default_cmyk_grid9.ti3"
