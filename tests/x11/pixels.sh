#!/usr/bin/env bash
# A window buffer filled with red shows red on the screen at its place, put
# there through shared memory and without it: read by xwd from the root
# window, and by the device's own snapshot.
set -u
. "$(dirname "$0")/../waits.sh"
# The screen reader the pixel checks import (screenppm.py).
export PYTHONPATH="$(cd "$(dirname "$0")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
probe=$1
dir=$(mktemp -d)
pid=
trap 'exec 5>&- 2>/dev/null; [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
status=0

# The pixels of a PPM file at the points given: "r,g,b" each.
pixels() {
    python3 - "$@" <<'PY'
import sys
from screenppm import Screen
screen = Screen(sys.argv[1])
points = [int(v) for v in sys.argv[2:]]
out = []
for x, y in zip(points[0::2], points[1::2]):
    out.append("%d,%d,%d" % screen.pixel(x, y))
print(" ".join(out))
PY
}

for mode in shared plain; do
    rm -f "$dir/in" && mkfifo "$dir/in"
    "$probe" fill 200 150 64 48 $([ $mode = plain ] && echo plain) <"$dir/in" >"$dir/out" 2>&1 &
    pid=$!
    exec 5>"$dir/in"
    wm_until grep -q ready "$dir/out"
    # The centre, far away, the last pixel of the window and just past it,
    # read until the server shows them as they should be (or the deadline).
    shown() {
        xwd -root -silent | xwdtopnm >"$dir/screen.ppm" 2>/dev/null
        got=$(pixels "$dir/screen.ppm" 232 174 10 10 263 197 264 198)
        [ "$got" = "255,0,0 0,0,0 255,0,0 0,0,0" ]
    }
    wm_until shown
    if [ "$got" != "255,0,0 0,0,0 255,0,0 0,0,0" ]; then
        echo "$mode, xwd: got [$got]"
        status=1
    fi
    exec 5>&-
    wait "$pid"
    pid=
    shot=$(tail -n 1 "$dir/out")
    if [ "$shot" != "255,0,0" ]; then
        echo "$mode, snapshot: got [$shot]"
        cat "$dir/out"
        status=1
    fi
done
exit $status
