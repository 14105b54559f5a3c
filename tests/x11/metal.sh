#!/usr/bin/env bash
# A stack with the metal decoration draws brushed metal where its card
# would fill with the plain background: cool gray rows of differing shade.
# A control that sets its own background colour keeps it, and a stack
# without metal draws its flat light gray.
set -u
. "$(dirname "$0")/../waits.sh"
# The screen reader the pixel checks import (screenppm.py).
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
engine=$(readlink -f "$1")
for tool in xdotool xwd xwdtopnm; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  put the short name of this stack into tMain
  set the rect of this stack to 100,100,400,300
  set the metal of this stack to true
  create button "Plain"
  set the style of it to "rectangle"
  set the showName of it to false
  set the opaque of it to true
  set the rect of it to 100,20,200,80
  create button "Red"
  set the style of it to "rectangle"
  set the showName of it to false
  set the opaque of it to true
  set the backgroundColor of it to "red"
  set the rect of it to 100,100,200,160
  create stack "Flat"
  set the rect of stack "Flat" to 500,100,700,300
  go stack "Flat"
  put the metal of stack tMain && the windowId of stack tMain && \
      the windowId of stack "Flat" into url ("binfile:" & $DIR & "/ready")
  wait until there is a file ($DIR & "/quit") with messages
  quit
end startUp
KS
MAKE=$dir/metal.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" metal.wnt >engine.log 2>&1 &
wm_filled ready || { echo "no stack window"; cat engine.log; exit 1; }
read -r metal window flat <ready
[ "$metal" = "true" ] || { echo "the metal property reads [$metal]"; exit 1; }
wm_viewable "$window"
wm_viewable "$flat"
eval "$(xdotool getwindowgeometry --shell "$window")"
MX=$X MY=$Y
eval "$(xdotool getwindowgeometry --shell "$flat")"
FX=$X FY=$Y
cat >looks.py <<'PY'
import sys
from screenppm import Screen
screen = Screen(sys.argv[1])
mx, my, fx, fy = (int(v) for v in sys.argv[2:])

def pixel(x, y):
    return screen.pixel(x, y)

def column(x, y, n=13):
    return [pixel(x, y + k) for k in range(n)]

status = 0
def check(what, ok, seen):
    global status
    if not ok:
        print(what, seen)
        status = 1

def metal(px):
    r, g, b = px
    return r == g and b == r + 6 and 170 <= r <= 205

# The card: metal, rows of several shades.
card = column(mx + 20, my + 20)
check("the metal card is not metal:", all(metal(p) for p in card), card)
check("the metal card shows no grain:", len(set(card)) >= 5, card)
# A background colour of its own wins.
red = pixel(mx + 150, my + 130)
check("the red button is not red:", red == (255, 0, 0), red)
# The stack without metal: one flat light gray.
plain = column(fx + 20, fy + 20)
check("the flat stack is not flat gray:", all(p == (220, 220, 220) for p in plain), plain)
sys.exit(status)
PY
# The windows are drawn after they show: read the screen until they look
# right, or until the deadline (the last reading says what is wrong).
looks() {
    xwd -root -silent | xwdtopnm 2>/dev/null >screen.ppm
    python3 looks.py screen.ppm "$MX" "$MY" "$FX" "$FY" >looks.txt
}
wm_until looks
status=$?
cat looks.txt
touch quit
wait
exit $status
