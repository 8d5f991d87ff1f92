#!/bin/sh
# Regenerates the device-link fixtures of this folder with Little CMS's
# linkicc (Debian package liblcms2-utils). Run once; the outputs are
# committed next to this script.
#
# linkicc writes lut8 ('mft1') and lut16 ('mft2') tables only into version 2
# profiles (-r2.1); a version 4 link gets a lutAtoB ('mAB ') table instead,
# with 8-bit grid values when -8 is given. Both kinds are made, for one,
# three and four inputs. Grids are kept coarse so the files stay small.
set -e
cd "$(dirname "$0")"

ICC=/usr/share/color/icc
GS=$ICC/ghostscript
GRAY=$GS/sgray.icc
RGB=$ICC/sRGB.icc
CMYK_IN=$GS/default_cmyk.icc
CMYK_OUT=$GS/ps_cmyk.icc

link() {
    out=$1
    shift
    linkicc -t1 -o "$out" "$@" >/dev/null
}

# Version 2: lut16 and lut8.
link gray_cmyk_lut16.icc -r2.1 -n33 "$GRAY" "$CMYK_OUT"
link gray_cmyk_lut8.icc -r2.1 -8 -n33 "$GRAY" "$CMYK_OUT"
# -l stores linearisation curves: 1024-entry input tables.
link rgb_cmyk_lut16.icc -r2.1 -l -n9 "$RGB" "$CMYK_OUT"
link rgb_cmyk_lut8.icc -r2.1 -8 -n9 "$RGB" "$CMYK_OUT"
link cmyk_cmyk_lut16.icc -r2.1 -n7 "$CMYK_IN" "$CMYK_OUT"
link cmyk_cmyk_lut8.icc -r2.1 -8 -n7 "$CMYK_IN" "$CMYK_OUT"
link cmyk_rgb_lut16.icc -r2.1 -n7 "$CMYK_OUT" "$RGB"
link cmyk_rgb_lut8.icc -r2.1 -8 -n7 "$CMYK_OUT" "$RGB"

# Version 4: lutAtoB with 16-bit and 8-bit grids.
link gray_cmyk_v4.icc -r4.3 -n33 "$GRAY" "$CMYK_OUT"
link gray_cmyk_v4_8.icc -r4.3 -8 -n33 "$GRAY" "$CMYK_OUT"
link rgb_cmyk_v4.icc -r4.3 -n9 "$RGB" "$CMYK_OUT"
link rgb_cmyk_v4_8.icc -r4.3 -8 -n9 "$RGB" "$CMYK_OUT"
link cmyk_rgb_v4.icc -r4.3 -n7 "$CMYK_OUT" "$RGB"
link cmyk_rgb_v4_8.icc -r4.3 -8 -n7 "$CMYK_OUT" "$RGB"
