#!/usr/bin/env bash
# A stack with a menu bar, opened in a window and saved, again and again:
# its height stays the one its script set, its window is the menu bar and
# that height, and every row of the window is painted (read back from the
# server: the rows below the menu bar are the card's colour, none is left
# black).
set -u
engine=$(readlink -f "$1")
for tool in xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    set the name of this stack to "bar"
    save this stack as $MAKE
  end if
end startUp

on openStack
  if there is no group "Menus" then
    set the rect of this stack to 100,100,400,400
    set the backgroundColor of this card to "16,160,240"
    create group "Menus"
    create button "File" in group "Menus"
    set the rect of button "File" to 0,0,40,20
    set the text of button "File" to "Open"
    set the style of button "File" to "menu"
    set the menuMode of button "File" to "pulldown"
    set the menubar of this stack to "Menus"
  end if
  send "cycle" to me in 0 milliseconds
end openStack

-- Says what the stack is, waits for the test to read the window, saves
-- and ends.
on cycle
  put the height of this stack && the vScroll of this stack && the height of this card \
      && the windowId of this stack into url ("file:" & $DIR & "/ready")
  wait until there is a file ($DIR & "/save") with messages
  save this stack
  quit
end cycle
KS
MAKE=$dir/bar.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }

# The rows of a window dump that are not painted as they should be: below
# the menu bar's rows every pixel is the card's colour, and no row is all
# black. Prints "width height bad-rows".
cat >rows.py <<'PY'
import struct, sys
strip = int(sys.argv[1])
d = sys.stdin.buffer.read()
if len(d) < 100:
    print("0 0 -")
    sys.exit()
h = struct.unpack(">25I", d[:100])
size, width, height, order, bpp, bpl, ncolours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
if bpp != 32:
    print(width, height, "-")
    sys.exit()
start = size + 12 * ncolours
fmt = "<" if order == 0 else ">"
bad = []
for y in range(height):
    row = [p & 0xFFFFFF for (p,) in struct.iter_unpack(fmt + "I", d[start + y * bpl:start + y * bpl + 4 * width])]
    if all(p == 0 for p in row) or (y >= strip and any(p != 0x10A0F0 for p in row)):
        bad.append(y)
print(width, height, ",".join(map(str, bad)) if bad else "none")
PY

status=0
for cycle in 1 2 3; do
    rm -f ready save
    "$engine" -display "$DISPLAY" bar.wnt >out.txt 2>&1 &
    pid=$!
    for _ in $(seq 300); do [ -s ready ] && break; sleep 0.1; done
    if [ ! -s ready ]; then
        echo "cycle $cycle: the stack did not open"
        cat out.txt
        exit 1
    fi
    read -r height strip cardheight window <ready
    [ "$height $strip $cardheight" = "300 24 324" ] ||
        { echo "cycle $cycle: height, menu bar and card [$height $strip $cardheight], want [300 24 324]"; status=1; }
    # The window is drawn a moment after the stack opened: read back until
    # it is whole, for at most 10 s.
    shown=
    for _ in $(seq 100); do
        shown=$(xwd -silent -id "$window" | python3 rows.py "$strip")
        [ "$shown" = "300 324 none" ] && break
        sleep 0.1
    done
    [ "$shown" = "300 324 none" ] ||
        { echo "cycle $cycle: window [width height bad rows] [$shown], want [300 324 none]"; status=1; }
    touch save
    wait "$pid" || { echo "cycle $cycle: the engine ended with status $?"; cat out.txt; status=1; }
done
exit $status
