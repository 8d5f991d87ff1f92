#!/usr/bin/env bash
# The window-test wrapper with an X server that will not end on SIGTERM:
# the wrapper must still return promptly, kill the server, keep the
# command's exit status and remove its scratch folder.
set -u
wrapper="$1"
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
