#!/usr/bin/env bash
# One virtual X screen shared by the cases of one window-test program:
#   xvfb-server.sh start DIR [WIDTHxHEIGHTxDEPTH]
#   xvfb-server.sh stop DIR
# start leaves the server running in its own session and writes its display
# number to DIR/display; scripts/xvfb-test.sh --shared DIR runs a case on it.
# The server also ends when the process that started it (the test runner)
# is gone, so an interrupted run leaves none behind.
set -u
action=${1:-}; dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [SCREEN]" >&2; exit 2; }

# A process that has ended but not been reaped yet (a zombie) counts as gone.
alive() {
    local pid comm state
    read -r pid comm state _ 2>/dev/null < "/proc/$1/stat" || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}
stop() {
    local pid
    pid=$(cat "$dir/pid" 2>/dev/null) || pid=""
    rm -f "$dir/display" "$dir/pid"
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    local until=$((SECONDS + 2))
    while [ "$SECONDS" -le "$until" ]; do
        alive "$pid" || return 0
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null
    return 0
}

case "$action" in
start)
    screen=${3:-1280x1024x24}
    mkdir -p "$dir"
    stop
    rm -f "$dir/display.new"
    setsid Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$dir/display.new" </dev/null >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    started_by=$((SECONDS + 20))
    while [ "$SECONDS" -le "$started_by" ]; do
        [ -s "$dir/display.new" ] && break
        alive "$xvfb" || break
        sleep 0.05
    done
    if [ ! -s "$dir/display.new" ]; then
        echo "xvfb-server.sh: Xvfb did not start" >&2
        cat "$dir/xvfb.log" >&2
        kill -KILL "$xvfb" 2>/dev/null
        exit 1
    fi
    echo "$xvfb" > "$dir/pid"
    mv "$dir/display.new" "$dir/display"
    runner=$PPID
    setsid bash -c "$(declare -f alive)"'
        while alive "$0" && alive "$1"; do sleep 2; done
        kill -TERM "$1" 2>/dev/null; sleep 2; kill -KILL "$1" 2>/dev/null' \
        "$runner" "$xvfb" </dev/null >/dev/null 2>&1 &
    echo "X screen :$(head -n1 "$dir/display") ($screen) for the window tests"
    ;;
stop)
    stop
    rm -f "$dir/xvfb.log"
    rmdir "$dir" 2>/dev/null
    exit 0
    ;;
*)
    echo "usage: $0 start|stop DIR [SCREEN]" >&2; exit 2 ;;
esac
