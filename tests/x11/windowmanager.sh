# Sourced by X11 tests that run the engine as a user meets it, under a
# window manager: wm_openbox starts openbox on the display unless a window
# manager runs there already, and waits until it has taken the screen;
# wm_openbox_end, first in the test's exit trap, ends it and waits until it
# has gone, so that the tests after it on a shared display find none.
# Without openbox installed the test goes on without a window manager, and
# says so.

# Whether a window manager runs: the window the root names as its check
# window exists (a manager that ended leaves the property behind).
wm_managed() {
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # *//p')
    [ -n "$id" ] && xwininfo -id "$id" >/dev/null 2>&1
}

wm_openbox() {
    wm_managed && return 0
    if ! command -v openbox >/dev/null; then
        echo "openbox is not installed: no window manager"
        return 0
    fi
    # --replace: the openbox of a test before this one may still be ending
    # and hold the screen for a moment.
    local log try
    log=$(mktemp)
    # A start that fails at once (the display refused a connection for a
    # moment) is tried again.
    for try in 1 2 3; do
        openbox --sm-disable --replace >"$log" 2>&1 &
        wm_openbox_pid=$!
        started() { wm_managed || ! kill -0 "$wm_openbox_pid" 2>/dev/null; }
        wm_until started && wm_managed && break
    done
    if ! wm_managed; then
        echo "openbox did not take the screen:"
        cat "$log"
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

wm_openbox_end() {
    [ -n "${wm_openbox_pid:-}" ] || return 0
    kill "$wm_openbox_pid" 2>/dev/null
    wait "$wm_openbox_pid" 2>/dev/null
    wm_openbox_pid=
}
