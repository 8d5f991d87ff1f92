#!/bin/sh
# Builds the newsprint printer profile that the emulation tests emulate on
# the FOGRA39L profile of ../profiles: FOGRA28L characterisation data of the
# icc-profiles-free package, Argyll's colprof at low quality (small tables),
# total ink limit 260 %:
#   fogra28l_ql.icc  version 2, Lab PCS, lut16 AToB and BToA, with 'gamt'
# Run once from anywhere; the output is committed beside this script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ti3=${FOGRA28L_TI3:-/usr/share/color/icc/FOGRA28L.ti3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ti3" "$work/FOGRA28L.ti3"
cd "$work"
colprof -ql -bl -nc -l 260 -D "FOGRA28L low quality test profile" -O fogra28l_ql.icc FOGRA28L
cp fogra28l_ql.icc "$here/"
