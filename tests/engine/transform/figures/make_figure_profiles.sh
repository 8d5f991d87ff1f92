#!/bin/sh
# Makes the profiles that quillar_clipped_node_figures measures, into the
# folder given (created when missing), and runs the measurement:
#   argyll_fogra29l.icc, argyll_tr003.icc   colprof at its default quality
#                                           from the icc-profiles-free data
#   engine_fogra39l.icc, engine_fogra29l.icc, engine_tr003.icc
#                                           built by this engine's profile
#                                           session with default settings
#                                           from tests/data/cgats/system
# Profiles already in the folder are kept. Usage:
#   make_figure_profiles.sh <build folder> <profile folder>
# (the build folder is the CMake build, where the program is made first).
set -eu
build=$1
out=$2
data=${ICC_DATA:-/usr/share/color/icc}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cmake --build "$build" --target quillar_clipped_node_figures >/dev/null
program=$(find "$build" -name quillar_clipped_node_figures -type f | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for set in FOGRA29L TR003; do
    lower=$(echo "$set" | tr 'A-Z' 'a-z')
    if [ ! -f "$out/argyll_$lower.icc" ]; then
        cp "$data/$set.ti3" "$work/$set.ti3"
        (cd "$work" && colprof -v0 -qm -D "$set Argyll" -O "argyll_$lower.icc" "$set" >/dev/null)
        cp "$work/argyll_$lower.icc" "$out/"
    fi
done
# The same data sets as CGATS.17 files, as this engine reads them.
system=$(cd "$(dirname "$0")/../../../data/cgats/system" && pwd)
for set in FOGRA39L FOGRA29L TR003; do
    lower=$(echo "$set" | tr 'A-Z' 'a-z')
    if [ ! -f "$out/engine_$lower.icc" ]; then
        "$program" build "$system/$set.ti3" "$out/engine_$lower.icc"
    fi
done
"$program" "$out"
