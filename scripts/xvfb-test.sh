#!/usr/bin/env bash
# Runs one command on a virtual X screen with a private HOME and private
# XDG folders, removed afterwards:
#   xvfb-test.sh [--screen WIDTHxHEIGHTxDEPTH] [--shared DIR] command [arguments...]
# With --shared, the command runs on the screen that scripts/xvfb-server.sh
# keeps in DIR, when that server is running; otherwise (and without
# --shared) the run starts its own Xvfb and takes the display number Xvfb
# picks itself (-displayfd), so parallel runs never race for a display.
set -u
screen=1280x1024x24
shared=""
while [ $# -gt 0 ]; do
    case "$1" in
    --screen) screen=$2; shift 2 ;;
    --shared) shared=$2; shift 2 ;;
    *) break ;;
    esac
done
# Listing a test program's cases (CTest asks every window-test program for
# its list while building) shows no window: no screen is started for it.
for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && exec "$@"
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-test.XXXXXX") || exit 1
# Xvfb is asked to end, given a short while, then killed: a server that
# ignores SIGTERM on a loaded machine must never hold the test up. The
# command's own exit status is kept.
# A process that has ended but not been reaped yet (a zombie) counts as gone.
alive() {
    local pid comm state
    read -r pid comm state _ 2>/dev/null < "/proc/$1/stat" || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}
stop_xvfb() {
    [ -n "${xvfb:-}" ] || return 0
    kill -TERM "$xvfb" 2>/dev/null || return 0
    local until=$((SECONDS + 2))
    while [ "$SECONDS" -le "$until" ]; do
        alive "$xvfb" || return 0
        sleep 0.05
    done
    kill -KILL "$xvfb" 2>/dev/null
}
cleanup() {
    local rc=$?
    trap - EXIT
    stop_xvfb
    rm -rf "$scratch"
    exit "$rc"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"
display=""
if [ -n "$shared" ] && [ -s "$shared/display" ] && [ -s "$shared/pid" ] \
        && alive "$(cat "$shared/pid")"; then
    display=$(head -n1 "$shared/display")
else
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
    xvfb=$!
    started_by=$((SECONDS + 20))
    while [ "$SECONDS" -le "$started_by" ]; do
        [ -s "$scratch/display" ] && break
        alive "$xvfb" || break
        sleep 0.05
    done
    if [ ! -s "$scratch/display" ]; then
        echo "xvfb-test.sh: Xvfb did not start" >&2
        cat "$scratch/xvfb.log" >&2
        exit 1
    fi
    display=$(head -n1 "$scratch/display")
fi
export DISPLAY=":$display"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none
# Without this GTK gives its windows a GLX visual other than the screen's
# default one, and "xwd -root" then shows a window lying over another such
# window (a dialog over its frame) as a black rectangle. Plain XGetImage of
# the root window is right either way.
export GDK_GL=disable
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
"$@"
