#!/usr/bin/env bash
# The demo's seeding step on a fresh state folder: it completes without a
# complaint on its error output, the settings it writes are private, the
# installation's test pages carry their title, the stand-ins the
# verification program starts and loads from the suite folder are there and
# the demo's own configuration folder names that folder, and a second run
# keeps what exists (the servers, the settings' secrets, the demo's
# settings). The machine-wide settings folders and the user's suite
# settings are never written: a machine folder whose "Halvo LMR.conf" is a
# symbolic link to a file with CR LF line ends naming another suite folder,
# one whose file has a blank line after "[4.0]" and names none, and a user's
# file naming another folder are left byte for byte as they were, and
# nothing there becomes writable by others; a machine folder that cannot be
# written is no complaint.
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
demo="$HALVO_SIM_ROOT/demo-config/Korvanti/Halvo LMR.conf"
[ "$(value_of "$demo" 4.0 Path)" = "$suite" ] || fail "the demo's settings name no suite folder: $(cat "$demo")"
[ ! -e "$XDG_CONFIG_HOME/Korvanti/Halvo LMR.conf" ] || fail "the user's suite settings were written"
for folder in "$scratch/machine" "$scratch/other"; do
    [ ! -e "$folder" ] || fail "a machine-wide settings folder was written: $folder"
done
for standin in Pellith/KVTPellith Dunmore/Dunmore; do
    installed="$suite/${standin#*/}"
    [ -x "$installed" ] || fail "$installed is not there or cannot be run"
    cmp -s "$installed" "$build/platform/$standin" || fail "$installed is not the build's $standin"
done

kept=("$settings" "$demo" "$suite/KVTPellith" "$suite/Dunmore" "$HALVO_SIM_ROOT"/demo-server-*/state.txt)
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

# The demo's settings naming another folder (a state folder moved, say)
# are written again.
printf '[4.0]\nPath=/opt/elsewhere\n' > "$demo"
bash "$seed" > "$scratch/out4" 2> "$scratch/err4" || fail "the fourth run failed: $(cat "$scratch/err4")"
[ "$(value_of "$demo" 4.0 Path)" = "$suite" ] || fail "the demo's settings name another folder: $(cat "$demo")"
[ "$(grep -c . "$demo")" = 2 ] || fail "the demo's settings hold more than the suite folder: $(cat "$demo")"
[ -z "$(find "$HALVO_SIM_ROOT/demo-config" -name '*.tmp')" ] || fail "a temporary file was left"

# Machine-wide and user's suite settings are left exactly as they were: a
# linked file with CR LF line ends naming a folder (the link, its target
# and the folder unchanged, nothing writable by others), a file with a
# blank line after its group naming none, and the user's file.
export XDG_CONFIG_HOME="$scratch/config2"
mkdir -p "$XDG_CONFIG_HOME/Korvanti" "$scratch/linked/Korvanti" "$scratch/blank/Korvanti" "$scratch/targets"
printf '[4.0]\r\nPath=/opt/suite-b\r\n' > "$scratch/targets/Halvo LMR.conf"
chmod 644 "$scratch/targets/Halvo LMR.conf"
ln -s "$scratch/targets/Halvo LMR.conf" "$scratch/linked/Korvanti/Halvo LMR.conf"
printf '[4.0]\n\nVersion=4.0\n' > "$scratch/blank/Korvanti/Halvo LMR.conf"
printf '[4.0]\nPath=/opt/suite-a\n' > "$XDG_CONFIG_HOME/Korvanti/Halvo LMR.conf"
chmod 755 "$scratch/linked" "$scratch/linked/Korvanti" "$scratch/blank" "$scratch/blank/Korvanti" "$scratch/targets"
listing() {
    (cd "$scratch" && find linked blank targets config2/Korvanti/"Halvo LMR.conf" -printf '%p %y %m %l\n' | sort &&
        md5sum targets/* blank/Korvanti/* config2/Korvanti/"Halvo LMR.conf")
}
before="$(listing)"
for dirs in "$scratch/linked:$scratch/blank" "$scratch/blank:$scratch/linked" "$scratch/empty:$scratch/linked"; do
    XDG_CONFIG_DIRS="$dirs" bash "$seed" > "$scratch/out5" 2> "$scratch/err5" ||
        fail "seeding with $dirs failed: $(cat "$scratch/err5")"
    [ ! -s "$scratch/err5" ] || fail "seeding with $dirs wrote to its error output: $(cat "$scratch/err5")"
    [ "$before" = "$(listing)" ] || fail "seeding with $dirs changed the settings:
$before
---
$(listing)"
    [ -z "$(find "$scratch/linked" "$scratch/blank" "$scratch/targets" ! -type l -perm -0002)" ] ||
        fail "seeding with $dirs left something writable by others"
    [ ! -e "$scratch/empty" ] || fail "seeding with $dirs made a machine-wide settings folder"
done
[ "$(value_of "$demo" 4.0 Path)" = "$suite" ] || fail "the demo's settings name no suite folder: $(cat "$demo")"

# A machine-wide folder that cannot be written is no matter to the seeding.
export XDG_CONFIG_HOME="$scratch/config3"
touch "$scratch/blocker"
XDG_CONFIG_DIRS="$scratch/blocker/xdg" bash "$seed" > "$scratch/out6" 2> "$scratch/err6" ||
    fail "a machine-wide folder that cannot be written failed the seeding: $(cat "$scratch/err6")"
[ ! -s "$scratch/err6" ] || fail "a machine-wide folder that cannot be written was complained of: $(cat "$scratch/err6")"
echo "seed-demo: passed"
