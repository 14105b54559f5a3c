#!/usr/bin/env bash
# The open menu of a button, whatever its menuMode, hilites the item under
# the pointer and nothing else, the hilite following the pointer from item
# to item; while it is open it holds the pointer, so neither the stack that
# owns it nor the control under it hears "mouseEnter" or "mouseLeave". A
# combo box's list is at least as wide as the box.
set -u
engine=$(readlink -f "$1")
for tool in xdotool xwininfo xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'xdotool mouseup 1 mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >hilite.script <<'KS'
on openStack
  put the windowId of this stack into url ("file:" & $DIR & "/ready")
end openStack
on mouseEnter
  put "enter" && the short name of the target & return after url ("file:" & $DIR & "/heard")
end mouseEnter
on mouseLeave
  put "leave" && the short name of the target & return after url ("file:" & $DIR & "/heard")
end mouseLeave
KS
cat >make.ks <<'KS'
on startUp
  create stack "hilite"
  set the rect of stack "hilite" to 100,100,400,300
  set the script of stack "hilite" to url ("file:" & $DIR & "/hilite.script")
  go stack "hilite"
  create button "Under"
  set the rect of button "Under" to 20,60,280,180
  create button "Choice"
  set the style of button "Choice" to "menu"
  set the text of button "Choice" to "Red" & return & "Green" & return & "Blue"
  set the rect of button "Choice" to 20,30,200,50
  repeat for each item tMode in "option,pulldown,popup,comboBox"
    set the menuMode of button "Choice" to tMode
    save stack "hilite" as ($DIR & "/" & tMode & ".wnt")
  end repeat
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stacks"; exit 1; }

# Two captures of one window, cut into as many bands as the menu has items:
# the share in percent of the pixels of each band that differ.
cat >bands.py <<'PY'
import struct, sys
def load(name):
    d = open(name, "rb").read()
    h = struct.unpack(">25I", d[:100])
    size, width, height, order, bpl, ncolours = h[0], h[4], h[5], h[7], h[12], h[19]
    start = size + 12 * ncolours
    fmt = "<" if order == 0 else ">"
    rows = [[p & 0xFFFFFF for (p,) in struct.iter_unpack(fmt + "I", d[start + y * bpl:start + y * bpl + 4 * width])]
            for y in range(height)]
    return width, height, rows
wa, ha, a = load(sys.argv[1])
wb, hb, b = load(sys.argv[2])
n = int(sys.argv[3])
if (wa, ha) != (wb, hb):
    print(" ".join(["100"] * n))
    sys.exit()
shares = []
for i in range(n):
    # Two rows at each edge of a band are left to the band's neighbours.
    top, bottom = ha * i // n + 2, ha * (i + 1) // n - 2
    diff = sum(pa != pb for y in range(top, bottom) for pa, pb in zip(a[y], b[y]))
    shares.append(str(100 * diff // max(1, (bottom - top) * wa)))
print(" ".join(shares))
PY
menuwindow() {
    for id in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        info=$(xwininfo -id "$id")
        grep -q "Override Redirect State: yes" <<<"$info" && grep -q "IsViewable" <<<"$info" && echo "$id"
    done
}
# Moves the pointer over item $1 (of 3) of the menu and waits until the menu
# reads back differently from the capture in file $2; the new capture is
# left in file $3.
overitem() {
    xdotool mousemove $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + MENU_HEIGHT * (2 * $1 - 1) / 6))
    for _ in $(seq 200); do
        xwd -silent -id "$menu" >"$3"
        cmp -s "$2" "$3" || return 0
        sleep 0.1
    done
    return 1
}
status=0
for mode in option pulldown popup comboBox; do
    rm -f ready heard
    "$engine" -display "$DISPLAY" $mode.wnt >$mode.log 2>&1 &
    engine_pid=$!
    for _ in $(seq 200); do [ -s ready ] && break; sleep 0.1; done
    [ -s ready ] || { echo "$mode: no stack window"; cat $mode.log; status=1; continue; }
    eval "$(xdotool getwindowgeometry --shell "$(cat ready)")"
    # The combo box opens its list from its arrow, at its right end.
    if [ $mode = comboBox ]; then xdotool mousemove $((X + 192)) $((Y + 40)) mousedown 1
    else xdotool mousemove $((X + 60)) $((Y + 40)) mousedown 1; fi
    menu=
    for _ in $(seq 200); do
        menu=$(menuwindow)
        [ -n "$menu" ] && break
        sleep 0.1
    done
    if [ -z "$menu" ]; then
        echo "$mode: no menu window while the button is held"
        status=1
        kill $engine_pid; wait $engine_pid 2>/dev/null
        continue
    fi
    : >heard
    eval "$(xdotool getwindowgeometry --shell "$menu" | sed 's/^/MENU_/')"
    if [ $mode = comboBox ] && [ "$MENU_WIDTH" -lt 180 ]; then
        echo "comboBox: the list is $MENU_WIDTH pixels wide, narrower than the box (180)"
        status=1
    fi
    # Over the button under the menu, beside the menu, first: the moves
    # below show when the engine has seen it.
    xdotool mousemove $((X + 270)) $((Y + 170))
    xwd -silent -id "$menu" >none.xwd
    if ! overitem 1 none.xwd first.xwd; then
        echo "$mode: nothing hilites under the pointer over the first item"
        status=1
    elif ! overitem 3 first.xwd third.xwd; then
        echo "$mode: the hilite stays on the first item with the pointer over the third"
        status=1
    else
        read -r one two three <<<"$(python3 bands.py first.xwd third.xwd 3)"
        if [ "$one" -lt 30 ] || [ "$two" -ne 0 ] || [ "$three" -lt 30 ]; then
            echo "$mode: from the first item to the third the bands changed by $one% $two% $three%"
            status=1
        fi
    fi
    if [ -s heard ]; then
        echo "$mode: heard while the menu was open:"
        cat heard
        status=1
    fi
    xdotool mouseup 1
    kill $engine_pid 2>/dev/null
    wait $engine_pid 2>/dev/null
done
exit $status
