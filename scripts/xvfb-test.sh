#!/usr/bin/env bash
# Runs one command on a private virtual X screen with a private HOME and
# private XDG folders, removed afterwards:
#   xvfb-test.sh [--screen WIDTHxHEIGHTxDEPTH] command [arguments...]
# Each run starts its own Xvfb and takes the display number Xvfb picks
# itself (-displayfd), so parallel runs never race for a display.
set -u
screen=1280x1024x24
if [ "${1:-}" = "--screen" ]; then
    screen=$2
    shift 2
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-test.XXXXXX") || exit 1
cleanup() {
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 200); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
done
if [ ! -s "$scratch/display" ]; then
    echo "xvfb-test.sh: Xvfb did not start" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$scratch/display")"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
"$@"
