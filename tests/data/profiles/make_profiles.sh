#!/bin/sh
# Builds the CMYK printer profiles used by the table evaluation tests from
# the FOGRA39L characterisation data of the icc-profiles-free package, with
# Argyll's colprof at low quality so that the tables stay small, with a total
# ink limit of 300 %:
#   fogra39l_ql.icc      version 2, Lab PCS, lut16 AToB (grid 5) and BToA (grid 9)
#   fogra39l_xyz_ql.icc  the same with an XYZ PCS
# Run once from anywhere; the outputs are committed beside this script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ti3=${FOGRA39L_TI3:-/usr/share/color/icc/FOGRA39L.ti3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ti3" "$work/FOGRA39L.ti3"
cd "$work"
colprof -ql -bl -nc -l 300 -D "FOGRA39L low quality test profile" -O fogra39l_ql.icc FOGRA39L
colprof -ql -bl -nc -l 300 -ax -D "FOGRA39L XYZ low quality test profile" -O fogra39l_xyz_ql.icc FOGRA39L
cp fogra39l_ql.icc fogra39l_xyz_ql.icc "$here/"
