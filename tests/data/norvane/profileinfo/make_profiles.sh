#!/bin/sh
# Profiles for the profile-information reader's tests: small ones written
# with Little CMS by make_profiles.c (see there), and one CMYK printer
# profile made by ArgyllCMS's colprof from a 200-patch chart measured
# through Ghostscript's default CMYK profile (low quality, 300 % ink limit,
# description "Argyll CMYK", copyright "Argyll test").
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O1 -o "$work/make_profiles" "$here/make_profiles.c" -llcms2
(cd "$here" && "$work/make_profiles")
cd "$work"
targen -v0 -d4 -f200 chart >/dev/null
fakeread /usr/share/color/icc/ghostscript/default_cmyk.icc chart >/dev/null
colprof -v0 -qlow -kr -l300 -L100 -D"Argyll CMYK" -C"Argyll test" -O argyll_cmyk.icc chart >/dev/null
cp argyll_cmyk.icc "$here/argyll_cmyk.icc"
