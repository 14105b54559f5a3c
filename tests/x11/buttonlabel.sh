#!/usr/bin/env bash
# Push buttons of a fresh stack, read back from the screen: whatever their
# height, the label lies inside the box the button is drawn as, between its
# top and bottom edges, and its middle less than 3 rows from the box's
# middle (the box of a short button stands higher than its rectangle; the
# label is centred by its font's ascent, which reaches above capitals).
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

heights="18 20 22 30"
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the rect of this stack to 100,100,500,200
  put 10 into x
  repeat for each word h in $HEIGHTS
    -- No descenders: the label's ink is its letters' height.
    create button "Hum"
    set the rect of last button to x,20,x+80,20+h
    add 90 to x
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

# For each button: the first and last row of its box (rows whose pixel
# near the left edge differs from the card's) and of its label's ink (dark
# pixels in its middle), counted from the card's top.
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
for n, h in enumerate(sys.argv[4:]):
    left = 10 + 90 * n
    box = [y for y in range(10, 70) if pixel(left + 5, y) != card]
    ink = [y for y in range(10, 70) if any(max(pixel(x, y)) < 100 for x in range(left + 20, left + 60))]
    if not box or not ink:
        print(h, "nothing")
    else:
        print(h, box[0], box[-1], ink[0], ink[-1])
PY
}
drawn() { measure >rows.txt && ! grep -q nothing rows.txt; }
wm_until drawn || { echo "the buttons are not drawn: $(cat rows.txt)"; exit 1; }
status=0
while read -r h btop bbottom itop ibottom; do
    if [ "$itop" -le "$btop" ] || [ "$ibottom" -ge "$bbottom" ]; then
        echo "a button $h high: its label (rows $itop to $ibottom) is not inside its box ($btop to $bbottom)"
        status=1
    fi
    off=$(((itop + ibottom) - (btop + bbottom)))
    if [ "${off#-}" -gt 5 ]; then
        echo "a button $h high: its label (rows $itop to $ibottom) is not centred in its box ($btop to $bbottom)"
        status=1
    fi
done <rows.txt
touch done
wait "$engine_pid" || { echo "engine status $?"; status=1; }
exit $status
