# Sourced by X11 tests that run the engine as a user meets it, under a
# window manager: wm_openbox starts openbox on the display unless a window
# manager runs there already, and waits until it has taken the screen (the
# test's own exit trap ends it with the test's other jobs). Without openbox
# installed the test goes on without a window manager, and says so.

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
    openbox --sm-disable >/dev/null 2>&1 &
    wm_until wm_managed || { echo "openbox did not take the screen"; return 1; }
}
