#!/usr/bin/env bash
# Stack windows as the window manager sees them (type, state, owner, title,
# size limits, opacity, shape), the card drawn in its window, and clicks and
# keys made by xdotool reaching the handlers of the stack's card.
set -u
probe=$1
dir=$(mktemp -d)
pid=
# Every way out says why when the check fails, so that a failure seen once
# on a busy machine can be read from its log.
finish() {
    local code=$?
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    if [ "$code" -ne 0 ]; then
        echo "stackwindow: ended with status $code"
        [ -s "$dir/out" ] && { echo "last probe output:"; cat "$dir/out"; }
    fi
    rm -rf "$dir"
}
trap finish EXIT
status=0
fail() {
    echo "$1"
    status=1
}
# Starts the probe; sets main and win to the two window ids.
start() {
    "$probe" stack "$@" >"$dir/out" 2>&1 &
    pid=$!
    local line= tries=0
    while [ $tries -lt 100 ]; do
        line=$(grep -m1 '^ready [0-9]* [0-9]*$' "$dir/out")
        [ -n "$line" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
        tries=$((tries + 1))
    done
    main= win=
    read -r _ main win <<<"$line"
    if [ -z "$win" ]; then
        if kill -0 "$pid" 2>/dev/null; then
            echo "the probe (stack $*) did not say ready within 10 s"
        else
            wait "$pid"
            echo "the probe (stack $*) ended with status $? before saying ready"
            pid=
        fi
        exit 1
    fi
}
# Ends the probe with a key released in its window, unless a key typed
# before ended it already.
stop() {
    kill -0 "$pid" 2>/dev/null && xdotool key --window "$win" Escape >/dev/null 2>&1
    wait "$pid"
    pid=
}
# The colour of the screen at a point, read back by xwd: "r g b".
pixel() {  # x y
    xwd -root -silent | xwdtopnm 2>/dev/null | pamcut -left "$1" -top "$2" -width 1 -height 1 |
        pnmtoplainpnm | tail -n +4 | xargs
}
has() {  # what text pattern
    grep -q -- "$3" <<<"$2" || fail "$1: [$3] not in [$2]"
}

start 4
has "palette type" "$(xprop -id "$win" _NET_WM_WINDOW_TYPE)" "_NET_WM_WINDOW_TYPE_UTILITY"
has "palette owner" "$(xprop -id "$win" WM_TRANSIENT_FOR)" "window id # $(printf '0x%x' "$main")"
has "title" "$(xprop -id "$win" _NET_WM_NAME)" '= "probe"'
stop

start 5 fixed blend 50
has "modal type" "$(xprop -id "$win" _NET_WM_WINDOW_TYPE)" "_NET_WM_WINDOW_TYPE_DIALOG"
has "modal state" "$(xprop -id "$win" _NET_WM_STATE)" "_NET_WM_STATE_MODAL"
has "modal owner" "$(xprop -id "$win" WM_TRANSIENT_FOR)" "window id # $(printf '0x%x' "$main")"
hints=$(xprop -id "$win" WM_NORMAL_HINTS)
has "fixed minimum" "$hints" "minimum size: 200 by 150"
has "fixed maximum" "$hints" "maximum size: 200 by 150"
has "opacity" "$(xprop -id "$win" _NET_WM_WINDOW_OPACITY)" "= 2139062143"
stop

start 1 shape
shape=$(xwininfo -id "$win" -shape)
has "shaped" "$shape" "Window shape extents:  100x100+10+10"
has "resizable maximum" "$(xprop -id "$win" WM_NORMAL_HINTS)" "maximum size: 32767 by 32767"
has "menu type" "$(xprop -id "$main" _NET_WM_WINDOW_TYPE)" "_NET_WM_WINDOW_TYPE_NORMAL"
stop

# An icon of 2 x 2 pixels, which xprop draws as text.
start 1 icon
has "icon" "$(xprop -id "$win" _NET_WM_ICON)" "Icon (2 x 2)"
stop

# A document's title tells the card it shows among several.
start 1 cards 3
has "document title" "$(xprop -id "$win" _NET_WM_NAME)" '= "probe (1) \*"'
has "one-card document title" "$(xprop -id "$main" _NET_WM_NAME)" '= "main \*"'
stop

start 1 color 16,160,240
has "card colour" "$(pixel 400 275)" "^16 160 240$"
has "card colour at the corner" "$(pixel 300 200)" "^16 160 240$"
stop

start 1
# The pointer goes to the window, clicks and types: the key's release ends
# the probe.
xdotool mousemove 350 260 sleep 0.2 click 1 sleep 0.2 type x
wait "$pid"
pid=
heard=$(sed 1d "$dir/out")
has "click" "$heard" "mouseUp 1"
has "click place" "$heard" "click 50,60"
has "key" "$heard" "keyDown x"

exit $status
