#!/bin/sh
# CMYK measurement file of 1,617 patches in the form the matching program
# writes: white patches, 11-step single-ink ramps and full-spread fill
# points from Argyll's targen, "measured" by fakeread through Ghostscript's
# default CMYK profile, rewritten with the program's header keywords
# (KEYWORD declarations, quoted values) and CMYK / Lab (D50) columns, by the
# profile-data fixture's script. Output: cmyk_1617.txt.
set -e
here=$(cd "$(dirname "$0")" && pwd)
exec sh "$here/../../colour-math/profiledata/make_cmyk_measurements.sh" "$here/cmyk_1617.txt" \
    -v0 -d4 -e4 -s11 -f1617
