#!/bin/sh
# The generic settings presets in Generic/Halvo ("Generic CMYK.icc",
# "Inkjet Default.icc", "Generic RGB.icc"), built by the colour engine
# (tests/norvane/pages/applysettings/presets/make_presets.cpp): the CMYK
# ones from the 1,617-patch chart of the saving-thread tests, the RGB one
# from a 9-level RGB grid with 17-step ramps made by Argyll's targen and
# "measured" by fakeread through the sRGB profile (device values scaled to
# 0..255, as RGB printer charts carry them). Takes about two minutes.
# Usage: make_presets.sh BUILD-FOLDER (a configured build of this tree).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: make_presets.sh BUILD-FOLDER}" && pwd)
cmake --build "$build" --target norvane_make_presets >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
targen -v0 -d2 -e4 -s17 -f0 -m9 grid >/dev/null
fakeread /usr/share/color/icc/sRGB.icc grid >/dev/null 2>&1
awk 'NR == 1 { print "CGATS.17"; next }
     /^DEVICE_CLASS/ { print "DEVICE_CLASS \"OUTPUT\""; next }
     /^BEGIN_DATA$/ { data = 1; print; next }
     /^END_DATA$/ { data = 0 }
     data { $2 = sprintf("%.4f", $2 * 2.55); $3 = sprintf("%.4f", $3 * 2.55);
            $4 = sprintf("%.4f", $4 * 2.55) }
     { print }' grid.ti3 > rgb_grid.ti3
HOME="$work" XDG_CONFIG_HOME="$work" TMPDIR="$work" \
    "$build/tests/norvane/pages/applysettings/norvane_make_presets" \
    "$root/tests/data/norvane/savethread/cmyk_1617.txt" "$work/rgb_grid.ti3" "$work"
mkdir -p "$here/Generic/Halvo"
cp "$work/Generic CMYK.icc" "$work/Inkjet Default.icc" "$work/Generic RGB.icc" "$here/Generic/Halvo/"
