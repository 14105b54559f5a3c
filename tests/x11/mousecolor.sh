#!/usr/bin/env bash
# The mouseColor of a fresh stack's window on an X display, with the
# pointer over a red card and over a graphic of another colour, each
# channel in its place.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xdotool xprop xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
eval "$(xdotool getmouselocation --shell | sed 's/^/POINTER_/')"
trap 'wm_stop; xdotool mousemove "$POINTER_X" "$POINTER_Y"; kill $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir
wm_start || exit $?

cat >make.ks <<'KS'
on startUp
  if $MAKE is not empty then
    save this stack as $MAKE
    exit startUp
  end if
  go stack (the short name of this stack)
  set the rect of this stack to 100,100,400,300
  set the backgroundColor of this card to 255,0,0
  create graphic "g"
  set the style of graphic "g" to "rectangle"
  set the filled of graphic "g" to true
  set the backgroundColor of graphic "g" to 16,128,240
  set the foregroundColor of graphic "g" to 16,128,240
  set the rect of graphic "g" to 150,50,250,150
  put the windowID of this stack into url ("binfile:" & $DIR & "/window")
  wait until there is a file ($DIR & "/done") with messages
  quit
end startUp

-- Asked for by the test, once the pointer is where it wants: the file
-- "ask" holds that point. A move the display reports late, from where the
-- pointer was before, is no answer.
on mouseMove x, y
  if there is a file ($DIR & "/ask") and url ("binfile:" & $DIR & "/ask") is x & "," & y then
    delete file ($DIR & "/ask")
    put x & "," & y && the mouseColor & lf after url ("binfile:" & $DIR & "/colors")
  end if
end mouseMove
KS
MAKE=$dir/color.wnt "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }
"$engine" -display "$DISPLAY" color.wnt >out.txt 2>&1 &
engine_pid=$!
wm_filled window || { echo "the engine did not start"; cat out.txt; exit 1; }
window=$(cat window)
wm_viewable "$window"
status=0
n=0
while read -r x y want; do
    n=$((n + 1))
    printf '%s' "$x,$y" >ask
    xdotool mousemove --window "$window" "$x" "$y"
    asked() { [ "$(wc -l <colors 2>/dev/null || echo 0)" -ge "$n" ]; }
    wm_until asked || { echo "no answer at $x,$y"; status=1; break; }
    got=$(sed -n "${n}p" colors)
    if [ "$got" != "$x,$y $want" ]; then
        echo "the mouseColor at $x,$y: got [$got], want [$want]"
        status=1
    fi
done <<'CASES'
40 40 255,0,0
200 100 16,128,240
60 170 255,0,0
CASES
touch done
wait "$engine_pid" || { echo "engine status $?"; status=1; }
exit $status
