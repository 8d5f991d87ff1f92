#!/usr/bin/env bash
# The demo's seeding step on a fresh state folder: it completes without a
# complaint on its error output, the settings it writes are private, the
# installation's test pages carry their title, the stand-ins the
# verification program starts and loads from the suite folder are there and
# the user's and the machine-wide settings name that folder, and a second
# run keeps what exists (the servers, the settings' secrets, a suite folder
# named already). A machine-wide folder that cannot be written is named on
# the error output and the rest is seeded.
#   seed_demo_test.sh <scripts/seed-demo.sh> <build folder>
set -euo pipefail
seed="$1"
build="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HALVO_SIM_ROOT="$scratch/sim" XDG_CONFIG_HOME="$scratch/config" HOME="$scratch/home"
export XDG_CONFIG_DIRS="relative:$scratch/machine/:$scratch/other"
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

# The value of `key` in [group] of an INI file.
value_of() { sed -n "/^\[$2\]\$/,/^\[/s/^$3=//p" "$1"; }
suite="$HALVO_SIM_ROOT/demo-suite"
user="$XDG_CONFIG_HOME/Korvanti/Halvo LMR.conf"
machine="$scratch/machine/Korvanti/Halvo LMR.conf"
[ "$(value_of "$user" 4.0 Path)" = "$suite" ] || fail "the user's settings name no suite folder: $(cat "$user")"
[ -f "$machine" ] || fail "no machine-wide settings in the first absolute folder of XDG_CONFIG_DIRS"
[ "$(value_of "$machine" 4.0 Path)" = "$suite" ] || fail "the machine's settings name no suite folder: $(cat "$machine")"
[ "$(stat -c %a "$machine")" = 644 ] || fail "the machine's settings are not readable by every user"
for standin in Pellith/KVTPellith Dunmore/Dunmore; do
    installed="$suite/${standin#*/}"
    [ -x "$installed" ] || fail "$installed is not there or cannot be run"
    cmp -s "$installed" "$build/platform/$standin" || fail "$installed is not the build's $standin"
done

kept=("$settings" "$user" "$machine" "$suite/KVTPellith" "$suite/Dunmore" "$HALVO_SIM_ROOT"/demo-server-*/state.txt)
before="$(md5sum "${kept[@]}")"
bash "$seed" > "$scratch/out2" 2> "$scratch/err2" || fail "the second run failed: $(cat "$scratch/err2")"
[ ! -s "$scratch/err2" ] || fail "the second run wrote to its error output: $(cat "$scratch/err2")"
[ "$before" = "$(md5sum "${kept[@]}")" ] ||
    fail "the second run changed the settings, a stand-in or a server"

# A stand-in that is not the build's is replaced.
printf 'old\n' > "$suite/KVTPellith"
bash "$seed" > "$scratch/out3" 2> "$scratch/err3" || fail "the third run failed: $(cat "$scratch/err3")"
cmp -s "$suite/KVTPellith" "$build/platform/Pellith/KVTPellith" || fail "an old stand-in was kept"
[ -x "$suite/KVTPellith" ] || fail "the replaced stand-in cannot be run"
[ -z "$(find "$suite" -name '.*')" ] || fail "a temporary file was left: $(find "$suite" -name '.*')"

# Suite folders named already are kept, in the user's and in the machine's
# settings (the machine's found in the folder of XDG_CONFIG_DIRS that holds
# them); a machine-wide folder that cannot be written is named and the rest
# is seeded.
export XDG_CONFIG_HOME="$scratch/config2"
mkdir -p "$XDG_CONFIG_HOME/Korvanti" "$scratch/other/Korvanti"
printf '[4.0]\nPath=/opt/suite-a\n' > "$XDG_CONFIG_HOME/Korvanti/Halvo LMR.conf"
printf '[4.0]\nPath=/opt/suite-b\n' > "$scratch/other/Korvanti/Halvo LMR.conf"
XDG_CONFIG_DIRS="$scratch/empty:$scratch/other" bash "$seed" > "$scratch/out4" 2> "$scratch/err4" ||
    fail "the fourth run failed: $(cat "$scratch/err4")"
[ ! -s "$scratch/err4" ] || fail "the fourth run wrote to its error output: $(cat "$scratch/err4")"
[ "$(value_of "$XDG_CONFIG_HOME/Korvanti/Halvo LMR.conf" 4.0 Path)" = /opt/suite-a ] || fail "the user's suite folder was replaced"
[ "$(value_of "$scratch/other/Korvanti/Halvo LMR.conf" 4.0 Path)" = /opt/suite-b ] || fail "the machine's suite folder was replaced"
[ ! -e "$scratch/empty" ] || fail "machine-wide settings were written beside the ones that name a suite folder"

export XDG_CONFIG_HOME="$scratch/config3"
touch "$scratch/blocker"
XDG_CONFIG_DIRS="$scratch/blocker/xdg" bash "$seed" > "$scratch/out5" 2> "$scratch/err5" ||
    fail "a machine-wide folder that cannot be written failed the seeding: $(cat "$scratch/err5")"
grep -q "$scratch/blocker/xdg/Korvanti/Halvo LMR.conf could not be written" "$scratch/err5" ||
    fail "the machine-wide file that cannot be written is not named: $(cat "$scratch/err5")"
[ "$(value_of "$XDG_CONFIG_HOME/Korvanti/Halvo LMR.conf" 4.0 Path)" = "$suite" ] ||
    fail "the user's settings were not written beside a machine folder that cannot be"
echo "seed-demo: passed"
