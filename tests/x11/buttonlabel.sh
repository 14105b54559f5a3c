#!/usr/bin/env bash
# Push buttons of a fresh stack from 14 to 40 pixels high, read back from
# the screen: the label is centred in the box the button is drawn as (the
# box of a short button is shorter than its rectangle, and has all its
# edges). A label of capitals lies inside the box, between its top and
# bottom edges, at every height, its middle at most a row and a half from
# the box's; a label with descenders lies inside once the box holds the
# font (from 18 pixels), its descenders moved up off the bottom edge where
# the box is short for it.
set -u
. "$(dirname "$0")/../waits.sh"
# The screen reader the pixel checks import (screenppm.py).
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
python=/usr/bin/python3
for tool in xprop xwininfo xwd xwdtopnm $python; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'wm_stop; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
wm_start || exit $?

heights=$(seq -s ' ' 14 40)
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the rect of this stack to 50,50,1250,450
  -- A row of each label, a button of each height: capitals alone (the
  -- label's ink is their height), then descenders below them.
  put 20 into y
  repeat for each item tLabel in "Hum,Hgjy"
    put 10 into x
    repeat for each word h in $HEIGHTS
      create button tLabel
      set the rect of last button to x,y,x+40,y+h
      add 44 to x
    end repeat
    add 60 to y
  end repeat
  put the windowID of this stack into url ("binfile:" & $DIR & "/window")
  wait until there is a file ($DIR & "/done") with messages
  quit
end startUp
KS
export HEIGHTS=$heights
MAKE=$dir/buttons.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" -display "$DISPLAY" buttons.wnt >out.txt 2>&1 &
engine_pid=$!
wm_filled window || { echo "the engine did not start"; cat out.txt; exit 1; }
window=$(cat window)
wm_viewable "$window"
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')

# For each button: its label, its height, the first and last row of its
# box (rows whose pixel near the left edge differs from the card's) and of
# its label's ink (dark pixels in its middle), counted from the card's top.
measure() {
    xwd -root -silent | xwdtopnm 2>/dev/null >screen.ppm
    $python - screen.ppm "$X" "$Y" $heights <<'PY'
import sys
from screenppm import Screen
screen = Screen(sys.argv[1])
wx, wy = int(sys.argv[2]), int(sys.argv[3])
def pixel(x, y):
    return screen.pixel(wx + x, wy + y)
card = pixel(5, 5)
for row, label in enumerate(["Hum", "Hgjy"]):
    top = 20 + 60 * row
    for n, h in enumerate(sys.argv[4:]):
        left = 10 + 44 * n
        box = [y for y in range(top - 5, top + 50) if pixel(left + 4, y) != card]
        ink = [y for y in range(top - 5, top + 50) if any(max(pixel(x, y)) < 100 for x in range(left + 6, left + 34))]
        if not box or not ink:
            print(label, h, "nothing")
        else:
            print(label, h, box[0], box[-1], ink[0], ink[-1])
PY
}
drawn() { measure >rows.txt && ! grep -q nothing rows.txt; }
wm_until drawn || { echo "the buttons are not drawn: $(cat rows.txt)"; exit 1; }
status=0
while read -r label h btop bbottom itop ibottom; do
    # Capitals fit every box; descenders once it holds the font.
    if [ "$label" = Hum ] || [ "$h" -ge 18 ]; then
        if [ "$itop" -le "$btop" ] || [ "$ibottom" -ge "$bbottom" ]; then
            echo "a button $h high: its label $label (rows $itop to $ibottom) is not inside its box ($btop to $bbottom)"
            status=1
        fi
    fi
    # The middle of the capitals is the middle of the box, to a row and a
    # half (a box short for the font lifts them to keep descenders in).
    if [ "$label" = Hum ]; then
        off=$(((itop + ibottom) - (btop + bbottom)))
        if [ "${off#-}" -gt 3 ]; then
            echo "a button $h high: its label (rows $itop to $ibottom) is not centred in its box ($btop to $bbottom)"
            status=1
        fi
    fi
done <rows.txt
[ $status = 0 ] || cat rows.txt
touch done
wait "$engine_pid" || { echo "engine status $?"; status=1; }
exit $status
