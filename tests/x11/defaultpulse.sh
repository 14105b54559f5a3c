#!/usr/bin/env bash
# The default button's ring pulses while its window is active: captures of
# the window taken as the engine redraws it differ in the ring and nowhere
# else, and the button beside it that is not the default never changes.
# Once another window has the focus the ring holds still.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
for tool in xdotool xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
cat >pulse.script <<'KS'
on openStack
  if the short name of this stack is not "pulse" then exit openStack
  put the rect of button "OK" & return & the rect of button "Other" into url ("file:" & $DIR & "/rects")
  -- A second window, to take the focus away.
  create stack "Elsewhere"
  set the rect of stack "Elsewhere" to 500,100,600,200
  go stack "Elsewhere" in a new window
  put the windowId of stack "Elsewhere" into url ("file:" & $DIR & "/elsewhere")
  put the windowId of stack "pulse" into url ("file:" & $DIR & "/ready")
end openStack
KS
cat >make.ks <<'KS'
on startUp
  create stack "pulse"
  set the rect of stack "pulse" to 100,100,300,200
  set the script of stack "pulse" to url ("file:" & $DIR & "/pulse.script")
  go stack "pulse"
  create button "OK"
  set the rect of button "OK" to 20,20,100,46
  set the default of button "OK" to true
  create button "Other"
  set the rect of button "Other" to 110,20,190,46
  save stack "pulse" as ($DIR & "/pulse.wnt")
end startUp
KS
"$engine" -ui make.ks 2>/dev/null && [ -s pulse.wnt ] || { echo "could not make the stack"; exit 1; }

# Compares captures given as files: for each after the first, "same" when
# it equals the first, else whether its changes lie in the default button's
# ring only ("ring"), also in the rest of the window ("outside") or in its
# face ("face"), and whether the other button changed ("other").
cat >compare.py <<'PY'
import struct, sys
def load(name):
    d = open(name, "rb").read()
    h = struct.unpack(">25I", d[:100])
    size, width, height, order, bpl, ncolours = h[0], h[4], h[5], h[7], h[12], h[19]
    start = size + 12 * ncolours
    fmt = "<" if order == 0 else ">"
    return [[p & 0xFFFFFF for (p,) in struct.iter_unpack(fmt + "I", d[start + y * bpl:start + y * bpl + 4 * width])]
            for y in range(height)]
rects = [list(map(int, line.split(","))) for line in open("rects").read().split()]
(l, t, r, b), (ol, ot, orr, ob) = rects[0], rects[1]
first = load(sys.argv[1])
for name in sys.argv[2:]:
    other = load(name)
    words = set()
    for y, (ra, rb) in enumerate(zip(first, other)):
        for x, (pa, pb) in enumerate(zip(ra, rb)):
            if pa == pb:
                continue
            if ol <= x < orr and ot <= y < ob:
                words.add("other")
            elif not (l <= x < r and t <= y < b):
                words.add("outside")
            elif l + 8 <= x < r - 8 and t + 8 <= y < b - 8:
                words.add("face")
            else:
                words.add("ring")
    print(" ".join(sorted(words)) or "same")
PY
"$engine" -display "$DISPLAY" pulse.wnt >engine.log 2>&1 &
wm_filled ready || { echo "no stack window"; cat engine.log; exit 1; }
window=$(cat ready)
status=0
xdotool windowfocus --sync "$window"
# The window shows its focused state once a capture differs from the one
# before in the ring and nowhere else: until then the engine may not yet
# have drawn the window, or drawn it with the focus, and a capture of that
# is no reference. The first capture after such a change is the first of
# three that differ from one another, each taken after the engine redrew the
# ring since the one before.
deadline=$((SECONDS + $(wm_seconds 30)))
xwd -silent -id "$window" >prev.xwd
drawn=
while [ $SECONDS -lt $deadline ]; do
    sleep 0.05
    xwd -silent -id "$window" >c1.xwd
    cmp -s c1.xwd prev.xwd && continue
    [ "$(python3 compare.py prev.xwd c1.xwd)" = ring ] && { drawn=1; break; }
    mv c1.xwd prev.xwd
done
if [ -z "$drawn" ]; then
    echo "the window never changed in the ring alone in 30 seconds"
    exit 1
fi
got=1
deadline=$((SECONDS + $(wm_seconds 30)))
while [ $got -lt 3 ] && [ $SECONDS -lt $deadline ]; do
    xwd -silent -id "$window" >next.xwd
    cmp -s next.xwd c$got.xwd || { got=$((got + 1)); mv next.xwd c$got.xwd; }
    sleep 0.05
done
if [ $got -lt 3 ]; then
    echo "the ring of the default button does not pulse: $got different captures in 30 seconds"
    status=1
else
    for pair in "c1 c2" "c2 c3" "c1 c3"; do
        set -- $pair
        verdict=$(python3 compare.py $1.xwd $2.xwd)
        [ "$verdict" = ring ] || { echo "from $1 to $2 the window changed: $verdict"; status=1; }
    done
fi
# Another window takes the focus: the ring settles, then stays as it is.
# Settled means alike for longer than two pulses (1.6 seconds each): two
# captures a moment apart can be alike while a busy engine has not yet
# drawn the next step of a ring that still pulses.
xdotool windowfocus --sync "$(cat elsewhere)"
xwd -silent -id "$window" >s1.xwd
since=$SECONDS
deadline=$((SECONDS + $(wm_seconds 30)))
while [ $SECONDS -lt $deadline ] && [ $((SECONDS - since)) -lt 4 ]; do
    sleep 0.2
    xwd -silent -id "$window" >s2.xwd
    cmp -s s1.xwd s2.xwd || { mv s2.xwd s1.xwd; since=$SECONDS; }
done
xwd -silent -id "$window" >s2.xwd
for i in 3 4 5 6 7; do
    sleep 0.2
    xwd -silent -id "$window" >s$i.xwd
done
verdicts=$(python3 compare.py s1.xwd s2.xwd s3.xwd s4.xwd s5.xwd s6.xwd s7.xwd | sort -u | tr '\n' ' ')
[ "$verdicts" = "same " ] || { echo "in a window without the focus the ring goes on changing: $verdicts"; status=1; }
exit $status
