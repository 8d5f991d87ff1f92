#!/bin/sh
# Regular CMYK grid chart for the grid tests: a 6-level cube (0, 20, .. 100
# on C, M, Y and K) from Argyll's targen, "measured" by fakeread through
# Ghostscript's default CMYK profile. Output: argyll_grid6.ti3 and its
# expected grid levels per black level, argyll_grid6_levels.txt.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
targen -v0 -d4 -e1 -f0 -m6 grid >/dev/null
fakeread /usr/share/color/icc/ghostscript/default_cmyk.icc grid >/dev/null
sed "1s/^CTI[0-9] *\r*$/CGATS.17/" grid.ti3 > "$here/argyll_grid6.ti3"
/usr/bin/python3 "$here/grid_levels.py" "$here/argyll_grid6.ti3" > "$here/argyll_grid6_levels.txt"
