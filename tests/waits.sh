# Waiting in tests, sourced by the script-test runner and by the shell, X11
# and application tests. A test waits for the event itself (a file written, a
# window shown, a line printed), never for a fixed time that assumes a fast
# machine; the deadline only ends a wait that a fault would make endless, so
# it is generous.
#
# WM_TEST_TIME_SCALE, a positive number (1 when unset), multiplies every
# deadline: a slow or busy machine raises it. It is exported, so the engines
# and helpers a test starts scale their own deadlines by it too.

WM_TEST_TIME_SCALE=${WM_TEST_TIME_SCALE:-1}
if ! awk -v k="$WM_TEST_TIME_SCALE" 'BEGIN { exit !(k ~ /^[0-9]*\.?[0-9]+$/ && k + 0 > 0) }'; then
    echo "WM_TEST_TIME_SCALE is not a positive number: $WM_TEST_TIME_SCALE" >&2
    exit 2
fi
export WM_TEST_TIME_SCALE

# wm_seconds N: N seconds scaled, rounded up to whole seconds (for timeout(1)
# and the like).
wm_seconds() {
    awk -v s="$1" -v k="$WM_TEST_TIME_SCALE" 'BEGIN { t = s * k; r = int(t); if (r < t) r++; print r }'
}

# wm_until [-t N] COMMAND [ARGS...]: runs the command every tenth of a second
# until it succeeds (status 0), or fails with status 1 once N seconds (30
# unless given), scaled, have passed. The command runs once more after the
# deadline, so a wait never fails only because the machine was slow to look.
wm_until() {
    local limit=30
    if [ "$1" = -t ]; then
        limit=$2
        shift 2
    fi
    local end=$((SECONDS + $(wm_seconds "$limit")))
    while [ "$SECONDS" -lt "$end" ]; do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

# wm_file PATH: waits until the file exists. wm_filled PATH: until it exists
# and is not empty.
wm_file() { wm_until test -e "$1"; }
wm_filled() { wm_until test -s "$1"; }

# wm_viewable WINDOW: (X11 tests) waits until the window is mapped and
# shown on the display.
wm_viewable() {
    viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
    wm_until viewable "$1"
}
