#!/usr/bin/env bash
# The backdrop reaches the screen, read back from the server at a corner no
# stack covers, without a window manager and under openbox (which keeps it
# below the stacks): a colour, a second colour, the pattern of an image
# tiled from the screen's corner, and "none", which takes it away again;
# the stack stays in front of it.
set -u
. "$(dirname "$0")/../waits.sh"
. "$(dirname "$0")/wm.sh"
engine=$(readlink -f "$1")
for tool in xwd python3 xwininfo; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >backdrop.script <<'KS'
-- Step N runs once the test made the file go.N; done.N says it ran.
local sStep = 0

on openStack
  put the windowId of this stack into url ("file:" & $DIR & "/ready")
  send "watch" to me in 20 milliseconds
end openStack

on watch
  if there is a file ($DIR & "/go." & (sStep + 1)) then
    add 1 to sStep
    set the backdrop to line sStep of url ("file:" & $DIR & "/steps")
    put the backdrop into url ("file:" & $DIR & "/done." & sStep)
  end if
  send "watch" to me in 20 milliseconds
end watch
KS
cat >make.ks <<'KS'
on startUp
  create stack "front"
  set the rect of stack "front" to 300,300,500,450
  set the backgroundColor of stack "front" to "255,255,0"
  set the defaultStack to "front"
  -- Two pixels a row: red then blue, as alpha, red, green, blue bytes.
  create image "Tile"
  set the width of image "Tile" to 2
  set the height of image "Tile" to 2
  put numToChar(0) & numToChar(255) & numToChar(0) & numToChar(0) & \
      numToChar(0) & numToChar(0) & numToChar(0) & numToChar(255) into tRow
  set the imageData of image "Tile" to tRow & tRow
  set the script of stack "front" to url ("file:" & $DIR & "/backdrop.script")
  put "0,128,0" & return & "128,0,0" & return & the id of image "Tile" & return & "none" \
      into url ("file:" & $DIR & "/steps")
  save stack "front" as ($DIR & "/front.wnt")
end startUp
KS
KSNOLIBRARIES=1 "$engine" -ui make.ks || { echo "could not make the stack"; exit 1; }

# The screen's pixels at the given points, as rrggbb words.
cat >pixels.py <<'PY'
import struct, sys
d = sys.stdin.buffer.read()
h = struct.unpack(">25I", d[:100])
size, width, height, order, bpp, bpl, ncolours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
start = size + 12 * ncolours
fmt = "<I" if order == 0 else ">I"
out = []
for point in sys.argv[1:]:
    x, y = map(int, point.split(","))
    (p,) = struct.unpack(fmt, d[start + y * bpl + 4 * x:start + y * bpl + 4 * x + 4])
    out.append("%06x" % (p & 0xFFFFFF))
print(" ".join(out))
PY
# Two neighbours of a corner no stack covers (x 10 and 11: the two columns
# of the tile), and the middle of the stack.
screen() { xwd -root -silent | python3 pixels.py 10,10 11,10 400,400; }

status=0
fail() {
    echo "$wm: $1"
    echo "standard error:"
    cat err.txt
    status=1
}
# Step, what it sets, what the screen shows.
steps=("0,128,0|008000 008000 ffff00" "128,0,0|800000 800000 ffff00" "tile|ff0000 0000ff ffff00"
    "none|000000 000000 ffff00")
for wm in none openbox; do
    if [ "$wm" = openbox ]; then
        wm_start || { s=$?; [ $s = 77 ] && break; exit 1; }
    fi
    rm -f ready go.* done.*
    KSNOLIBRARIES=1 "$engine" -display "$DISPLAY" front.wnt >out.txt 2>err.txt &
    pid=$!
    if wm_filled ready && wm_viewable "$(cat ready)"; then
        for n in 1 2 3 4; do
            want=${steps[$((n - 1))]#*|}
            touch "go.$n"
            wm_filled "done.$n" || { fail "step $n did not run"; break; }
            shows() { got=$(screen); [ "$got" = "$want" ]; }
            wm_until shows || fail "backdrop ${steps[$((n - 1))]%|*}: the screen shows [$got], want [$want]"
        done
    else
        fail "no stack window"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$wm" = openbox ] && wm_stop
done
exit $status
