#!/bin/sh
# Copies the measurement and chart files shipped with Argyll and the ICC
# profile folder into this folder, with the first line (CTI1, CTI2, CTI3)
# rewritten to CGATS.17 and the line ending of the original kept.
# FograStrip2.ti1 and FograStrip3.ti1 hold later tables that start with a
# second identification line; for each a copy without those lines is made
# too (*_single.ti1).
# ColorChecker.ti2 and the first table of FograStrip3.ti1 announce
# NUMBER_OF_FIELDS 9 for a format of 8 columns; *_fields copies carry the
# count of their columns.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/system"
mkdir -p "$out"
rewrite() {
    # $1 source, $2 destination
    sed '1s/^CTI[0-9]/CGATS.17/' "$1" > "$2"
}
for f in /usr/share/color/icc/*.ti3 /usr/share/color/argyll/ref/*.ti1 \
         /usr/share/color/argyll/ref/*.ti2 /usr/share/color/argyll/ref/*.ti3; do
    [ -f "$f" ] || continue
    rewrite "$f" "$out/$(basename "$f")"
done
for name in FograStrip2 FograStrip3; do
    src="$out/$name.ti1"
    [ -f "$src" ] || continue
    sed '2,$ { /^CTI[0-9]/d; /^CGATS/d; }' "$src" > "$out/${name}_single.ti1"
done
sed 's/^NUMBER_OF_FIELDS 9\r\{0,1\}$/NUMBER_OF_FIELDS 8/' "$out/ColorChecker.ti2" > "$out/ColorChecker_fields.ti2"
sed 's/^NUMBER_OF_FIELDS 9\r\{0,1\}$/NUMBER_OF_FIELDS 8/' "$out/FograStrip3_single.ti1" > "$out/FograStrip3_single_fields.ti1"
