#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and starts Norvane on its
# embedded defaults.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLAR_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
# The print-server stand-in: a demo server "demo-server" under
# $HALVO_SIM_ROOT (default <build>/sim) that accepts the client credential of
# the suite's configuration; a machine without that file gets one (mode 0600).
# The job-properties dialog of the stand-in is shown (HALVO_SIM_INTERACTIVE).
export HALVO_SIM_ROOT="${HALVO_SIM_ROOT:-$build/sim}"
export HALVO_SIM_INTERACTIVE=1
seed="$build/platform/Ambrel/ambrel-seed-demo"
if [ -x "$seed" ]; then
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
if [ -x "$build/norvane/Norvane" ]; then
    exec "$build/norvane/Norvane" "$@"
fi
echo "Built the colour engine libraries in $build."
echo "The programs Norvane and Kelpin are not built yet: so far only the engine's"
echo "lower layers exist. Run scripts/test.sh to build and run their tests."
