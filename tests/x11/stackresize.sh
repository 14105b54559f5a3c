#!/usr/bin/env bash
# A stack window that a script makes larger is painted to its new edges:
# read back from the server, the window has its new size and shows the
# card's colour everywhere, no black left where the old size ended.
set -u
. "$(dirname "$0")/../waits.sh"
engine=$(readlink -f "$1")
for tool in xwd python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dir=$(cd "$(mktemp -d)" && pwd -P)
trap 'kill -KILL $(jobs -p) 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
export DIR=$dir

cat >make.ks <<'KS'
on startUp
  create stack "grows"
  set the backgroundColor of stack "grows" to "0,0,255"
  set the rect of stack "grows" to 40,40,240,190
  set the script of stack "grows" to url ("file:" & $DIR & "/grows.script")
  save stack "grows" as ($DIR & "/grows.wnt")
end startUp
KS
cat >grows.script <<'KS'
on openStack
  send "grow" to me in 100 milliseconds
end openStack

on grow
  set the rect of this stack to 40,40,640,490
  send "tell" to me in 200 milliseconds
end grow

on resizeStack w, h, ow, oh
  put w && h && ow && oh into url ("file:" & $DIR & "/resized")
end resizeStack

on tell
  put the windowID of this stack into url ("file:" & $DIR & "/window")
end tell
KS
"$engine" -ui make.ks || { echo "could not make the test stack"; exit 1; }

# What the server shows in a window: its size, the number of black pixels
# and the number of colours, among every fourth pixel of every fourth row
# and the last row and column.
cat >pixels.py <<'PY'
import struct, sys
d = sys.stdin.buffer.read()
if len(d) < 100:
    print("0 0 0 0")
    sys.exit()
h = struct.unpack(">25I", d[:100])
size, width, height, order, bpp, bpl, ncolours = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
if bpp != 32:
    print("unsupported depth", bpp)
    sys.exit()
start = size + 12 * ncolours
fmt = "<" if order == 0 else ">"
black, colours = 0, set()
for y in sorted(set(range(0, height, 4)) | {height - 1}):
    for x in sorted(set(range(0, width, 4)) | {width - 1}):
        (p,) = struct.unpack_from(fmt + "I", d, start + y * bpl + 4 * x)
        p &= 0xFFFFFF
        colours.add(p)
        black += p == 0
print(width, height, black, len(colours))
PY

"$engine" -display "$DISPLAY" grows.wnt >out.txt 2>&1 &
engine_pid=$!
wm_filled window || { echo "the stack never told its window"; cat out.txt; exit 1; }
status=0
wm_filled resized
resized=$(cat resized 2>/dev/null)
if [ "$resized" != "600 450 200 150" ]; then
    echo "resizeStack: got [$resized], expected [600 450 200 150]"
    status=1
fi
# Painting follows the resize: read until the window shows it.
shown=
painted() {
    shown=$(xwd -silent -id "$(cat window)" | python3 pixels.py)
    [ "$shown" = "600 450 0 1" ]
}
wm_until painted
if [ "$shown" != "600 450 0 1" ]; then
    echo "the window is not painted to its edges: got [$shown] (width height black colours), expected [600 450 0 1]"
    status=1
fi
kill "$engine_pid" 2>/dev/null
wait "$engine_pid" 2>/dev/null
exit $status
