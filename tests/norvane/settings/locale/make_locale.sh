#!/bin/sh
# Writes de_DE.UTF-8/LC_NUMERIC beside this script: the numeric category of
# a locale with a decimal comma, loaded by the tests through LOCPATH.
# Needs localedef (libc-bin) and the locale sources (locales).
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8"
mkdir -p "$here/de_DE.UTF-8"
cp "$work/de_DE.UTF-8/LC_NUMERIC" "$here/de_DE.UTF-8/LC_NUMERIC"
