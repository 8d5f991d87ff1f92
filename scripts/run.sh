#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds everything and starts Norvane on its
# embedded defaults.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLAR_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
if [ -x "$build/norvane/Norvane" ]; then
    exec "$build/norvane/Norvane" "$@"
fi
echo "Built the colour engine libraries in $build."
echo "The programs Norvane and Kelpin are not built yet: so far only the engine's"
echo "lower layers exist. Run scripts/test.sh to build and run their tests."
