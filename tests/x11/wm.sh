# A window manager for the X11 tests, sourced after tests/waits.sh: openbox
# (or icewm, whose frames and placement differ) on $DISPLAY, started and
# stopped by the test, so that a case can run with a window manager
# (frames, reparenting, its own focus and stacking) and without one on the
# same display.
#
#   wm_start [NAME]  starts openbox (or NAME: openbox, icewm) and waits
#              until it manages the screen; status 77 when it is not
#              installed, 1 when it never came up
#   wm_stop    stops the window manager wm_start started and waits until it
#              is gone
#   wm_running whether a window manager manages the screen now

WM_PID=

# The window manager names a window of its own in the root window's
# _NET_SUPPORTING_WM_CHECK; it runs while that window exists.
wm_running() {
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ { print $NF }')
    [ -n "$id" ] && xwininfo -id "$id" >/dev/null 2>&1
}

wm_start() {
    local name=${1:-openbox}
    command -v "$name" >/dev/null || { echo "skipped: $name is not installed"; return 77; }
    command -v xprop >/dev/null || { echo "skipped: xprop is not installed"; return 77; }
    local log="${TMPDIR:-/tmp}/wm.$$.log" try
    # --replace: a window manager left on a shared display gives way. A
    # start that fails at once (the display refused a connection for a
    # moment) is tried again. icewm reads no preferences of the user's.
    for try in 1 2 3; do
        case $name in
        icewm) ICEWM_PRIVCFG="${TMPDIR:-/tmp}/icewm.$$" icewm --replace >"$log" 2>&1 & ;;
        *) openbox --sm-disable --replace >"$log" 2>&1 & ;;
        esac
        WM_PID=$!
        started() { wm_running || ! kill -0 "$WM_PID" 2>/dev/null; }
        wm_until started && wm_running && return 0
    done
    echo "$name did not start:"
    cat "$log"
    return 1
}

wm_stop() {
    [ -n "$WM_PID" ] || return 0
    kill "$WM_PID" 2>/dev/null
    wait "$WM_PID" 2>/dev/null
    WM_PID=
    gone() { ! wm_running; }
    wm_until gone
    rm -f "${TMPDIR:-/tmp}/wm.$$.log"
}
