#!/usr/bin/env bash
# An option menu opened by a click, without a window manager and under
# openbox: while it is open the pointer is the menu's (the button under it
# and beside it hears no mouseEnter or mouseLeave); Escape closes it
# without a choice and the label is drawn again in its own colours
# (read back from the server: dark text on the light button, not the white
# of the armed look); the arrows walk into a submenu and Return there picks
# its item ("Colour|Magenta").
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xdotool xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >menus.script <<'KS'
on openStack
  put the windowId of this stack into url ("file:" & $DIR & "/ready")
end openStack

on mouseEnter
  heard "mouseEnter"
end mouseEnter

on mouseLeave
  heard "mouseLeave"
end mouseLeave

on mouseRelease
  heard "mouseRelease"
end mouseRelease

on menuPick pItem
  heard "menuPick" && pItem
end menuPick

on heard pMessage
  put pMessage && the short name of the target & return after url ("file:" & $DIR & "/log")
end heard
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
  set the menuMode of button "Choice" to "option"
  set the label of button "Choice" to "Label"
  set the text of button "Choice" to "Red" & return & "Green" & return & "Colour" & return & tab & "Cyan" & \
      return & tab & "Magenta" & return & "Blue"
  set the rect of button "Choice" to 20,30,200,50
  save stack "menus" as ($DIR & "/menus.wnt")
end startUp
KS
"$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }

# The number of dark pixels (each channel below 100) of a window dump.
cat >dark.py <<'PY'
import struct, sys
d = sys.stdin.buffer.read()
if len(d) < 100:
    print(0)
    sys.exit()
h = struct.unpack(">25I", d[:100])
size, width, height, order, bpp, bpl, ncolours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
start = size + 12 * ncolours
fmt = "<" if order == 0 else ">"
dark = 0
for y in range(height):
    for (p,) in struct.iter_unpack(fmt + "I", d[start + y * bpl:start + y * bpl + 4 * width]):
        if all(((p >> s) & 0xFF) < 100 for s in (0, 8, 16)):
            dark += 1
print(dark)
PY
cropped() {
    # The stack window's dump cut to the button's label: the window is
    # dumped whole and cut here, so that no other window's pixels count.
    xwd -silent -id "$id" | python3 -c '
import struct, sys
d = sys.stdin.buffer.read()
h = struct.unpack(">25I", d[:100])
size, width, height, bpl, ncolours = h[0], h[4], h[5], h[12], h[19]
start = size + 12 * ncolours
x0, y0, x1, y1 = 24, 33, 170, 48
out = bytearray(d[:100])
rows = b"".join(d[start + y * bpl + 4 * x0:start + y * bpl + 4 * x1] for y in range(y0, y1))
hdr = list(h)
hdr[0] = 100; hdr[4] = x1 - x0; hdr[5] = y1 - y0; hdr[12] = 4 * (x1 - x0); hdr[19] = 0
sys.stdout.buffer.write(struct.pack(">25I", *hdr) + rows)' | python3 dark.py
}

# The windows shown over the others without the window manager (the
# engine's menus), one id a line, sorted.
overrides() {
    for w in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        info=$(xwininfo -id "$w" 2>/dev/null)
        grep -q "Override Redirect State: yes" <<<"$info" && grep -q "IsViewable" <<<"$info" && echo "$w"
    done | sort
}

status=0
fail() {
    echo "$wm: $1"
    echo "log:"
    cat log 2>/dev/null
    status=1
}
for wm in none openbox; do
    if [ "$wm" = openbox ]; then
        wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }
    fi
    rm -f ready log
    "$engine" -display "$DISPLAY" menus.wnt >out.txt 2>&1 &
    pid=$!
    if ! wm_filled ready; then
        fail "no stack window"
    else
        id=$(cat ready)
        wm_viewable "$id"
        # The label shows in dark text before anything happens.
        labelshown() { [ "$(cropped)" -gt 20 ]; }
        wm_until labelshown || fail "the label does not show at first: $(cropped) dark pixels"
        # The log starts once the menu shows: by then the engine has heard
        # the pointer come onto the button and the click.
        before=$(overrides)
        xdotool mousemove --window "$id" 60 40 click 1
        menushown() { [ -n "$(comm -13 <(echo "$before") <(overrides))" ]; }
        wm_until menushown || fail "the click did not open the menu"
        : >log
        # Open: over the button beside the menu and back.
        xdotool mousemove --window "$id" 250 90 sleep 0.2 mousemove --window "$id" 250 200 sleep 0.2 \
            mousemove --window "$id" 250 90 sleep 0.2
        xdotool key Escape
        closed() { grep -q "^mouseRelease" log; }
        wm_until closed || fail "Escape did not close the menu"
        # What came up to the close (the pointer's return to the stack may
        # follow it).
        got=$(sed '/^mouseRelease Choice$/q' log | tr '\n' '|')
        [ "$got" = "mouseRelease Choice|" ] || fail "while open and at Escape: heard [$got], want [mouseRelease Choice|]"
        wm_until labelshown || fail "the label is not drawn again after Escape: $(cropped) dark pixels"
        # The keyboard walks into the submenu of Colour.
        : >log
        xdotool mousemove --window "$id" 60 40 click 1
        xdotool mousemove --window "$id" 290 190
        xdotool key Down Down Down Right Down Return
        picked() { grep -q "^menuPick" log; }
        wm_until picked || fail "no pick from the keyboard"
        got=$(grep "^menuPick" log)
        [ "$got" = "menuPick Colour|Magenta Choice" ] || fail "from the keys: picked [$got], want [menuPick Colour|Magenta Choice]"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$wm" = openbox ] && wm_stop
done
exit $status
