#!/bin/sh
# Profiles made by the profile-saving thread for the profile selection
# tests: saved_with_header.icc and saved_without_header.icc (see
# tests/norvane/core/savedprofiles/make_saved_profiles.cpp), built from
# ../savethread/cmyk_1617.txt. Takes about a minute and a half.
# Usage: make_saved_profiles.sh BUILD-FOLDER (where the tests were built).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make_saved_profiles.sh BUILD-FOLDER}
cmake --build "$build" --target norvane_make_saved_profiles >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HOME="$work" XDG_CONFIG_HOME="$work" TMPDIR="$work" \
    "$build/tests/norvane/core/norvane_make_saved_profiles" "$here/../savethread/cmyk_1617.txt" "$work"
cp "$work/saved_with_header.icc" "$work/saved_without_header.icc" "$here/"
