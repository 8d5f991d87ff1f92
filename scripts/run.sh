#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and starts Norvane on its
# embedded defaults (arguments are passed on to Norvane). Needs a display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLAR_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
# The stand-ins' state: without $HALVO_SIM_ROOT, the demo under <build>/sim
# (two print servers with a press each, seeded by scripts/seed-demo.sh,
# which also gives the programs' settings a client credential the demo
# accepts). A root given in $HALVO_SIM_ROOT is used as it is.
# The job-properties dialog of the stand-in is shown (HALVO_SIM_INTERACTIVE).
if [ -z "${HALVO_SIM_ROOT:-}" ]; then
    export HALVO_SIM_ROOT="$build/sim"
    bash "$root/scripts/seed-demo.sh"
fi
# The demo's own settings of the suite (its suite folder, in the
# configuration folder the seeding writes) come before the machine's.
if [ -d "$HALVO_SIM_ROOT/demo-config" ]; then
    export XDG_CONFIG_DIRS="$(cd "$HALVO_SIM_ROOT/demo-config" && pwd):${XDG_CONFIG_DIRS:-/etc/xdg}"
fi
export HALVO_SIM_INTERACTIVE=1
if [ ! -x "$build/norvane/Norvane" ]; then
    echo "The build did not produce $build/norvane/Norvane." >&2
    exit 1
fi
exec "$build/norvane/Norvane" "$@"
