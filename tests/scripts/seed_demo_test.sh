#!/usr/bin/env bash
# The demo's seeding step on a fresh state folder: it completes without a
# complaint on its error output, the settings it writes are private, the
# installation's test pages carry their title, and a second run keeps what
# exists (the servers and the settings' secrets).
#   seed_demo_test.sh <scripts/seed-demo.sh> <build folder>
set -euo pipefail
seed="$1"
build="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HALVO_SIM_ROOT="$scratch/sim" XDG_CONFIG_HOME="$scratch/config" HOME="$scratch/home"
export QUILLAR_BUILD_DIR="$build"
fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$seed" > "$scratch/out1" 2> "$scratch/err1" || fail "the first run failed: $(cat "$scratch/err1")"
[ ! -s "$scratch/err1" ] || fail "the first run wrote to its error output: $(cat "$scratch/err1")"
for server in demo-server-1 demo-server-2; do
    [ -f "$HALVO_SIM_ROOT/$server/state.txt" ] || fail "no state of $server"
done
settings="$XDG_CONFIG_HOME/Korvanti/Halvo Lumora 4.conf"
[ "$(stat -c %a "$settings")" = 600 ] || fail "the settings are not private"
pages=0
for page in "$HALVO_SIM_ROOT"/demo-suite/Samples/"Test Pages"/*/*.pdf; do
    grep -aqE "\\(Halv.*test page\\)\\] ?TJ" "$page" || fail "no title on $page"
    pages=$((pages + 1))
done
[ "$pages" = 4 ] || fail "$pages test pages instead of 4"

before="$(md5sum "$settings" "$HALVO_SIM_ROOT"/demo-server-*/state.txt)"
bash "$seed" > "$scratch/out2" 2> "$scratch/err2" || fail "the second run failed: $(cat "$scratch/err2")"
[ ! -s "$scratch/err2" ] || fail "the second run wrote to its error output: $(cat "$scratch/err2")"
[ "$before" = "$(md5sum "$settings" "$HALVO_SIM_ROOT"/demo-server-*/state.txt)" ] ||
    fail "the second run changed the settings or a server"
echo "seed-demo: passed"
