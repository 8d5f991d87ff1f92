#!/usr/bin/env bash
# The window-test wrapper with a stand-in X server that will not end on
# SIGTERM:
#   xvfb_wrapper_test.sh <wrapper> term   the wrapper must still return
#       promptly, kill the server, keep the command's exit status and remove
#       its scratch folder;
#   xvfb_wrapper_test.sh <wrapper> list   listing a test program's cases goes
#       straight to the program: no server, no scratch folder, the program's
#       output and exit status unchanged.
set -u
wrapper="$1"
case="${2:-term}"
work=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-wrapper-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
# A stand-in X server: reports display 99 on the descriptor -displayfd
# names, then sleeps with SIGTERM ignored (an ignored signal stays ignored
# across exec), writing its pid where the test can find it.
cat > "$work/bin/Xvfb" <<'XVFB'
#!/usr/bin/env bash
trap '' TERM
echo $$ > "$XVFB_PID_FILE"
echo 99 >&3
exec 3>&-
exec sleep 300
XVFB
chmod +x "$work/bin/Xvfb"
fail=0
if [ "$case" = list ]; then
    for expected in 0 5; do
        out=$(env -u DISPLAY PATH="$work/bin:$PATH" TMPDIR="$work/tmp" \
                  XVFB_PID_FILE="$work/xvfb.pid" \
                  timeout 30 "$wrapper" --screen 640x480x24 --shared "$work/none" \
                  bash -c 'echo "listed $1 display=${DISPLAY-none}"; exit '"$expected" _ --gtest_list_tests)
        rc=$?
        [ "$rc" -eq "$expected" ] || { echo "exit status $rc, expected $expected"; fail=1; }
        [ "$out" = "listed --gtest_list_tests display=none" ] || { echo "output: $out"; fail=1; }
        if [ -s "$work/xvfb.pid" ]; then
            echo "an X server was started to list the tests"; fail=1
            kill -KILL "$(cat "$work/xvfb.pid")" 2>/dev/null
            rm -f "$work/xvfb.pid"
        fi
        [ -z "$(ls -A "$work/tmp")" ] || { echo "scratch made: $(ls -A "$work/tmp")"; fail=1; }
    done
    exit "$fail"
fi
for expected in 0 7; do
    pidfile="$work/xvfb-$expected.pid"
    start=$(date +%s)
    PATH="$work/bin:$PATH" TMPDIR="$work/tmp" XVFB_PID_FILE="$pidfile" \
        timeout 30 "$wrapper" bash -c "[ \"\$DISPLAY\" = :99 ] || exit 3; exit $expected"
    rc=$?
    elapsed=$(( $(date +%s) - start ))
    if [ "$rc" -ne "$expected" ]; then
        echo "exit status $rc, expected $expected (124: the wrapper hung)"; fail=1
    fi
    if [ "$elapsed" -gt 10 ]; then
        echo "the wrapper took $elapsed s to end"; fail=1
    fi
    pid=$(cat "$pidfile" 2>/dev/null)
    if [ -z "$pid" ]; then
        echo "the stand-in X server never ran"; fail=1
    else
        # A killed child may stay a zombie of nobody for a moment.
        for _ in $(seq 1 20); do
            state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
            [ -z "$state" ] || [ "$state" = Z ] && break
            sleep 0.1
        done
        if [ -n "$state" ] && [ "$state" != Z ]; then
            echo "the X server $pid is still alive (state $state)"; fail=1
            kill -KILL "$pid" 2>/dev/null
        fi
    fi
    if [ -n "$(ls -A "$work/tmp")" ]; then
        echo "scratch left behind: $(ls -A "$work/tmp")"; fail=1
    fi
done
exit "$fail"
