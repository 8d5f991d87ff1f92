#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and starts Norvane on its
# embedded defaults (arguments are passed on to Norvane). Needs a display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLAR_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
# The print-server stand-in: without $HALVO_SIM_ROOT, a demo server
# "demo-server" under <build>/sim that accepts the client credential of the
# suite's configuration; a machine without that file gets one (mode 0600).
# A root given in $HALVO_SIM_ROOT is used as it is.
# The job-properties dialog of the stand-in is shown (HALVO_SIM_INTERACTIVE).
seed_demo=0
if [ -z "${HALVO_SIM_ROOT:-}" ]; then
    export HALVO_SIM_ROOT="$build/sim"
    seed_demo=1
fi
export HALVO_SIM_INTERACTIVE=1
seed="$build/platform/Ambrel/ambrel-seed-demo"
if [ "$seed_demo" = 1 ] && [ -x "$seed" ]; then
    conf="${XDG_CONFIG_HOME:-$HOME/.config}/Korvanti/Halvo Lumora 4.conf"
    credential=""
    if [ -f "$conf" ]; then
        credential="$(sed -n 's/^ClientCredential=\([0-9a-f]\{32\}\)$/\1/p' "$conf" | head -n 1)"
    else
        credential="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
        (umask 077 && mkdir -p "$(dirname "$conf")" &&
            printf '[Server]\nClientCredential=%s\n' "$credential" > "$conf")
    fi
    if [ -n "$credential" ]; then
        printf '%s\n' "$credential" | "$seed" demo-server
    else
        echo "No client credential in $conf: the demo server was not seeded."
    fi
fi
if [ ! -x "$build/norvane/Norvane" ]; then
    echo "The build did not produce $build/norvane/Norvane." >&2
    exit 1
fi
exec "$build/norvane/Norvane" "$@"
