#!/usr/bin/env bash
# The menus of option and pulldown buttons on an X display: while the mouse
# button is held the menu shows as a window of its own that the window
# manager leaves alone, read back from the server it shows its items (not
# one solid colour), and it holds the pointer: a button under it hears no
# "mouseEnter", whether the pointer crosses the menu or the rest of the
# button below. Letting go over an item picks it.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
for tool in xdotool xwininfo xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'xdotool mouseup 1 mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >menus.script <<'KS'
on openStack
  put the windowId of this stack into url ("file:" & $DIR & "/ready")
end openStack
on mouseEnter
  put the short name of the target & return after url ("file:" & $DIR & "/entered")
end mouseEnter
on menuPick p
  put p into url ("file:" & $DIR & "/picked")
end menuPick
KS
cat >make.ks <<'KS'
on startUp
  create stack "menus"
  set the rect of stack "menus" to 100,100,400,300
  set the script of stack "menus" to url ("file:" & $DIR & "/menus.script")
  go stack "menus"
  create button "Under"
  set the rect of button "Under" to 20,60,280,120
  create button "Choice"
  set the style of button "Choice" to "menu"
  set the text of button "Choice" to "Red" & return & "Green" & return & "Blue"
  set the rect of button "Choice" to 20,30,200,50
  repeat for each item tMode in "option,pulldown"
    set the menuMode of button "Choice" to tMode
    save stack "menus" as ($DIR & "/" & tMode & ".wnt")
  end repeat
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stacks"; exit 1; }

# Share of black pixels in percent and the number of colours of a window.
cat >pixels.py <<'PY'
import struct, sys
d = sys.stdin.buffer.read()
if len(d) < 100:
    print("100 0")
    sys.exit()
h = struct.unpack(">25I", d[:100])
size, width, height, order, bpp, bpl, ncolours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
start = size + 12 * ncolours
fmt = "<" if order == 0 else ">"
black, colours = 0, set()
for y in range(height):
    for (p,) in struct.iter_unpack(fmt + "I", d[start + y * bpl:start + y * bpl + 4 * width]):
        p &= 0xFFFFFF
        colours.add(p)
        black += p == 0
print(100 * black // max(width * height, 1), len(colours))
PY
menuwindow() {
    for id in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        info=$(xwininfo -id "$id")
        grep -q "Override Redirect State: yes" <<<"$info" && grep -q "IsViewable" <<<"$info" && echo "$id"
    done
}
status=0
for mode in option pulldown; do
    rm -f ready entered picked
    "$engine" -display "$DISPLAY" $mode.wnt >$mode.log 2>&1 &
    engine_pid=$!
    wm_filled ready || { echo "$mode: no stack window"; cat $mode.log; status=1; continue; }
    wm_viewable "$(cat ready)"
    eval "$(xdotool getwindowgeometry --shell "$(cat ready)")"
    xdotool mousemove $((X + 60)) $((Y + 40)) mousedown 1
    menu=
    menushown() { menu=$(menuwindow); [ -n "$menu" ]; }
    if ! wm_until menushown; then
        echo "$mode: no menu window while the button is held"
        status=1
    else
        # Painting follows the mapping: read until the items show.
        painted() {
            read -r blackshare colours <<<"$(xwd -silent -id "$menu" | python3 pixels.py)"
            [ "$blackshare" -lt 50 ] && [ "$colours" -ge 3 ]
        }
        if ! wm_until painted; then
            echo "$mode: the menu shows no items: $blackshare% black, $colours colours"
            status=1
        fi
        eval "$(xdotool getwindowgeometry --shell "$menu" | sed 's/^/MENU_/')"
        : >entered
        # Across the menu, over the button under it, then beside the menu
        # over the same button. (The pauses give a wrong "mouseEnter" the
        # time to show; nothing that should happen waits for them.)
        xdotool mousemove $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + MENU_HEIGHT - 3))
        sleep 0.2
        xdotool mousemove $((X + 250)) $((Y + 90))
        sleep 0.3
        grep -qx "Under" entered && { echo "$mode: the button under the open menu heard mouseEnter"; status=1; }
        # The middle item is Green: the release comes after the move, in the
        # order the display sends them.
        xdotool mousemove $((MENU_X + MENU_WIDTH / 2)) $((MENU_Y + MENU_HEIGHT / 2))
    fi
    xdotool mouseup 1
    wm_filled picked
    [ "$(cat picked 2>/dev/null)" = "Green" ] || { echo "$mode: picked [$(cat picked 2>/dev/null)], expected [Green]"; status=1; }
    kill $engine_pid 2>/dev/null
    wait $engine_pid 2>/dev/null
done
exit $status
