#!/usr/bin/env bash
# Stack windows as the window manager sees them (type, state, owner, title,
# size limits, opacity, shape), the card drawn in its window, and clicks and
# keys made by xdotool reaching the handlers of the stack's card.
set -u
. "$(dirname "$0")/../waits.sh"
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
    local line=
    said() { line=$(grep -m1 '^ready [0-9]* [0-9]*$' "$dir/out"); [ -n "$line" ] || ! kill -0 "$pid" 2>/dev/null; }
    wm_until said
    main= win=
    read -r _ main win <<<"$line"
    if [ -z "$win" ]; then
        if kill -0 "$pid" 2>/dev/null; then
            echo "the probe (stack $*) did not say ready by the deadline"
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
# The same for a property the window gets a moment after the probe says
# ready (a title is set when the window is next drawn): the command runs
# again until the pattern shows, or until the deadline.
comes() {  # what pattern command...
    local what=$1 pattern=$2 text=
    shift 2
    shows() { text=$("$@" 2>&1); grep -q -- "$pattern" <<<"$text"; }
    wm_until shows "$@" || fail "$what: [$pattern] not in [$text]"
}

start 4
comes "palette type" "_NET_WM_WINDOW_TYPE_UTILITY" xprop -id "$win" _NET_WM_WINDOW_TYPE
comes "palette owner" "window id # $(printf '0x%x' "$main")" xprop -id "$win" WM_TRANSIENT_FOR
comes "title" '= "probe"' xprop -id "$win" _NET_WM_NAME
stop

start 5 fixed blend 50
comes "modal type" "_NET_WM_WINDOW_TYPE_DIALOG" xprop -id "$win" _NET_WM_WINDOW_TYPE
comes "modal state" "_NET_WM_STATE_MODAL" xprop -id "$win" _NET_WM_STATE
comes "modal owner" "window id # $(printf '0x%x' "$main")" xprop -id "$win" WM_TRANSIENT_FOR
comes "fixed minimum" "minimum size: 200 by 150" xprop -id "$win" WM_NORMAL_HINTS
comes "fixed maximum" "maximum size: 200 by 150" xprop -id "$win" WM_NORMAL_HINTS
comes "opacity" "= 2139062143" xprop -id "$win" _NET_WM_WINDOW_OPACITY
stop

start 1 shape
comes "shaped" "Window shape extents:  100x100+10+10" xwininfo -id "$win" -shape
comes "resizable maximum" "maximum size: 32767 by 32767" xprop -id "$win" WM_NORMAL_HINTS
comes "menu type" "_NET_WM_WINDOW_TYPE_NORMAL" xprop -id "$main" _NET_WM_WINDOW_TYPE
stop

# An icon of 2 x 2 pixels, which xprop draws as text.
start 1 icon
comes "icon" "Icon (2 x 2)" xprop -id "$win" _NET_WM_ICON
stop

# A document's title tells the card it shows among several.
start 1 cards 3
comes "document title" '= "probe (1) \*"' xprop -id "$win" _NET_WM_NAME
comes "one-card document title" '= "main \*"' xprop -id "$main" _NET_WM_NAME
stop

start 1 color 16,160,240
comes "card colour" "^16 160 240$" pixel 400 275
comes "card colour at the corner" "^16 160 240$" pixel 300 200
stop

start 1
# The pointer goes to the window, clicks and types: the key's release ends
# the probe. The display keeps the order of the three.
wm_viewable "$win"
xdotool mousemove 350 260 click 1 type x
wait "$pid"
pid=
heard=$(sed 1d "$dir/out")
has "click" "$heard" "mouseUp 1"
has "click place" "$heard" "click 50,60"
has "key" "$heard" "keyDown x"

exit $status
